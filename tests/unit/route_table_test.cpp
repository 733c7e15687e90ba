// The real route table: every route's sign-in rule as the access rules of the system give it,
// those rules enforced before a handler is entered, typed path ids, and a table that opens a
// scope twice refused at start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "api/routes.h"
#include "auth/token.h"
#include "auth_test_env.h"
#include "store/schema.h"

namespace tbn::api {
namespace {

// What a route asks of its caller, written down independently of the table.
struct Expected {
    bool open = false;
    TokenRefusal refusal = TokenRefusal::Reasoned;
    bool superuser_only = false;
    std::string_view permission{};
    bool permission_after_body = false;
};

// No token needed.
constexpr Expected kOpen{.open = true};
// Any signed-in user; refusals say why.
constexpr Expected kToken{};
constexpr Expected needs(std::string_view permission) {
    return {.permission = permission};
}
// The app routes that refuse every unknown caller alike.
constexpr Expected kAppToken{.refusal = TokenRefusal::Uniform};
constexpr Expected app_needs(std::string_view permission) {
    return {.refusal = TokenRefusal::Uniform, .permission = permission};
}
// App administration: superusers only.
constexpr Expected kAppAdmin{.refusal = TokenRefusal::Uniform, .superuser_only = true};
constexpr Expected kOlderAppAdmin{.superuser_only = true};

constexpr std::string_view kDataSources = "datasource:manage";
constexpr std::string_view kDatasets = "dataset:manage";
constexpr std::string_view kTemplates = "template:manage";

struct Row {
    std::string method;
    std::string path;
    Expected access;
};

// Creating, changing and deleting a record (and testing a stored connection) needs its area's
// manage permission; reading, listing and previewing by id is left to the owner check of the
// handler. Running a report needs "report:run". Users, roles and changing settings need their
// administration permission; the permission catalogue, aliases' list, expansion and preview, the
// parameter cache and reading settings any signed-in user. Configuration transfer needs
// "datasource:manage", the package export only once it has read its body. The app: profile,
// messages, report groups, report list and download, icons and the version list say why they
// refuse; the newer routes (report group listing, report parameters, runs and management,
// message deletion, grants, administration, version upload) refuse alike. Group changes, icon
// upload and report management need "template:manage"; administration and version upload a
// superuser.
const std::vector<Row>& expected_table() {
    static const std::vector<Row> rows = {
        {"POST", "/api/auth/login", kOpen},
        {"POST", "/api/auth/register", kOpen},
        {"GET", "/api/auth/me", kToken},
        {"GET", "/api/auth/profile", kToken},
        {"PUT", "/api/auth/profile", kToken},
        {"POST", "/api/auth/change-password", kToken},
        {"POST", "/api/auth/verify", kOpen},

        {"GET", "/api/datasources/types", kToken},
        {"GET", "/api/datasources", kToken},
        {"POST", "/api/datasources", needs(kDataSources)},
        {"GET", "/api/datasources/{ds_id}", kToken},
        {"PUT", "/api/datasources/{ds_id}", needs(kDataSources)},
        {"DELETE", "/api/datasources/{ds_id}", needs(kDataSources)},
        {"POST", "/api/datasources/{ds_id}/test", needs(kDataSources)},
        {"GET", "/api/datasources/{ds_id}/tables", kToken},

        {"GET", "/api/datasets", kToken},
        {"POST", "/api/datasets", needs(kDatasets)},
        {"GET", "/api/datasets/{ds_id}", kToken},
        {"PUT", "/api/datasets/{ds_id}", needs(kDatasets)},
        {"DELETE", "/api/datasets/{ds_id}", needs(kDatasets)},
        {"GET", "/api/datasets/{ds_id}/params", kToken},
        {"POST", "/api/datasets/{ds_id}/preview", kToken},
        {"POST", "/api/datasets/{ds_id}/preview_sql", kToken},

        {"GET", "/api/templates", kToken},
        {"POST", "/api/templates/upload", needs(kTemplates)},
        {"GET", "/api/templates/{tpl_id}", kToken},
        {"PUT", "/api/templates/{tpl_id}", needs(kTemplates)},
        {"DELETE", "/api/templates/{tpl_id}", needs(kTemplates)},
        {"POST", "/api/templates/{tpl_id}/replace", needs(kTemplates)},
        {"GET", "/api/templates/{tpl_id}/params", kToken},
        {"GET", "/api/templates/{tpl_id}/download", kToken},
        {"POST", "/api/templates/{tpl_id}/rescan", needs(kTemplates)},

        {"POST", "/api/reports/run", needs("report:run")},
        {"POST", "/api/reports/run-async", needs("report:run")},
        {"GET", "/api/reports/download/{file_name}", kToken},
        {"GET", "/api/reports/logs", kToken},
        {"GET", "/api/reports/tasks", kToken},
        {"GET", "/api/reports/tasks/{task_id}", kToken},
        {"GET", "/api/reports", kToken},
        {"POST", "/api/reports/upload", app_needs(kTemplates)},
        {"PUT", "/api/reports/{rid}", app_needs(kTemplates)},
        {"DELETE", "/api/reports/{rid}", app_needs(kTemplates)},
        {"GET", "/api/reports/{rid}/params", kAppToken},
        {"POST", "/api/reports/{rid}/execute", kAppToken},

        {"GET", "/api/users", needs("user:manage")},
        {"POST", "/api/users", needs("user:manage")},
        {"PUT", "/api/users/{user_id}", needs("user:manage")},
        {"DELETE", "/api/users/{user_id}", needs("user:manage")},

        {"GET", "/api/roles/definitions", kToken},
        {"GET", "/api/roles", needs("role:manage")},
        {"POST", "/api/roles", needs("role:manage")},
        {"PUT", "/api/roles/{role_id}", needs("role:manage")},
        {"DELETE", "/api/roles/{role_id}", needs("role:manage")},

        {"GET", "/api/aliases", kToken},
        {"POST", "/api/aliases", needs(kTemplates)},
        {"PUT", "/api/aliases/{name}", needs(kTemplates)},
        {"DELETE", "/api/aliases/{name}", needs(kTemplates)},
        {"POST", "/api/aliases/expand", kToken},
        {"POST", "/api/aliases/preview", kToken},

        {"POST", "/api/param-cache", kToken},
        {"GET", "/api/param-cache/{template_id}", kToken},
        {"DELETE", "/api/param-cache/{template_id}", kToken},

        {"GET", "/api/config/export", needs(kDataSources)},
        {"POST", "/api/config/import", needs(kDataSources)},

        {"POST", "/api/tbn/export", {.permission = kDataSources, .permission_after_body = true}},
        {"POST", "/api/tbn/import", needs(kDataSources)},
        {"POST", "/api/tbn/import/preview", needs(kDataSources)},

        {"GET", "/api/settings", kToken},
        {"GET", "/api/settings/{key}", kToken},
        {"PUT", "/api/settings/{key}", needs("user:manage")},

        {"GET", "/api/i18n/{lang}", kOpen},

        {"POST", "/api/login", kOpen},
        {"GET", "/api/user/profile", kToken},
        {"PUT", "/api/user/profile", kToken},
        {"PUT", "/api/user/password", kToken},
        {"GET", "/api/messages", kToken},
        {"GET", "/api/messages/unread_count", kToken},
        {"POST", "/api/messages/send", kToken},
        {"PUT", "/api/messages/{msg_id}/read", kToken},
        {"DELETE", "/api/messages/{msg_id}", kAppToken},
        {"GET", "/api/report_groups", kAppToken},
        {"POST", "/api/report_groups", needs(kTemplates)},
        {"PUT", "/api/report_groups/reorder", needs(kTemplates)},
        {"PUT", "/api/report_groups/{gid}", needs(kTemplates)},
        {"DELETE", "/api/report_groups/{gid}", needs(kTemplates)},
        {"GET", "/api/app/reports/download/{file_name}", kToken},
        {"GET", "/api/icons", kToken},
        {"POST", "/api/icons/upload", needs(kTemplates)},
        {"GET", "/api/admin/users", kAppAdmin},
        {"POST", "/api/admin/users", kAppAdmin},
        {"PUT", "/api/admin/users/{uid}", kAppAdmin},
        {"DELETE", "/api/admin/users/{uid}", kAppAdmin},
        {"PUT", "/api/admin/users/{uid}/reset_password", kAppAdmin},
        {"GET", "/api/admin/users/{uid}/reports", kAppAdmin},
        {"PUT", "/api/admin/users/{uid}/reports", kAppAdmin},
        {"GET", "/api/admin/roles", kAppAdmin},
        {"GET", "/api/admin/roles/{rid}", kAppAdmin},
        {"POST", "/api/admin/roles", kAppAdmin},
        {"PUT", "/api/admin/roles/{rid}", kAppAdmin},
        {"DELETE", "/api/admin/roles/{rid}", kAppAdmin},
        {"GET", "/api/admin/roles/{rid}/reports", kAppAdmin},
        {"PUT", "/api/admin/roles/{rid}/reports", kAppAdmin},
        {"GET", "/api/admin/settings", kAppAdmin},
        {"PUT", "/api/admin/settings/{key}", kAppAdmin},
        {"GET", "/api/admin/data_sources", kOlderAppAdmin},
        {"POST", "/api/admin/data_sources", kAppAdmin},
        {"POST", "/api/admin/data_sources/test_new", kAppAdmin},
        {"PUT", "/api/admin/data_sources/{did}", kAppAdmin},
        {"DELETE", "/api/admin/data_sources/{did}", kAppAdmin},
        {"POST", "/api/admin/data_sources/{did}/test", kOlderAppAdmin},
        {"GET", "/api/admin/datasets", kAppAdmin},
        {"POST", "/api/admin/datasets", kAppAdmin},
        {"PUT", "/api/admin/datasets/{did}", kAppAdmin},
        {"DELETE", "/api/admin/datasets/{did}", kAppAdmin},
        {"GET", "/api/admin/datasets/{did}/params", kAppAdmin},
        {"PUT", "/api/admin/datasets/{did}/params", kAppAdmin},
        {"POST", "/api/admin/datasets/{did}/test_sql", kOlderAppAdmin},
        {"GET", "/api/version/latest", kOpen},
        {"POST", "/api/version/upload", kAppAdmin},
        {"GET", "/api/version/download/{filename}", kOpen},
        {"GET", "/api/version/list", kToken},
    };
    return rows;
}

// The path parameters that are integers; the others are text.
constexpr std::string_view kIntegerIds[] = {"ds_id",  "tpl_id", "user_id", "role_id", "rid",
                                            "msg_id", "gid",    "uid",     "did"};

std::string full_path(const ApiRoute& route) {
    return "/api" + std::string(route.scope) + std::string(route.path);
}

// The template with every parameter filled: integers with `id`, texts with "x".
std::string filled(std::string_view path, std::string_view id) {
    std::string out;
    while (!path.empty()) {
        const auto open = path.find('{');
        if (open == std::string_view::npos) break;
        const auto close = path.find('}', open);
        out += path.substr(0, open);
        const auto name = path.substr(open + 1, close - open - 1);
        const bool integer = std::find(std::begin(kIntegerIds), std::end(kIntegerIds), name) !=
                             std::end(kIntegerIds);
        out += integer ? std::string(id) : "x";
        path.remove_prefix(close + 1);
    }
    return out + std::string(path);
}

const std::string kNoToken = "No authentication token provided";
const std::string kBadToken = "Invalid authentication token";
const std::string kRefused = "Insufficient permissions";

bool is_sign_in_refusal(const http::Response& answer) {
    if (answer.status == 401) {
        for (const auto& text : {kNoToken, kBadToken, std::string("User not found or disabled")}) {
            if (answer.body == R"({"detail":")" + text + R"("})") return true;
        }
    }
    return answer.status == 403 && answer.body == R"({"detail":")" + kRefused + R"("})";
}

std::string detail_of(std::string_view text) {
    return R"({"detail":")" + std::string(text) + R"("})";
}

class RouteTable : public testing::ConfigDbFixture {
  protected:
    void SetUp() override {
        ConfigDbFixture::SetUp();
        root_ = add_user("root", role_id("admin"), true, true);
        plain_ = add_user("plain", add_role("nothing", "[]"));
        for (const auto& row : expected_table()) {
            const auto permission = std::string(row.access.permission);
            if (permission.empty() || holders_.contains(permission)) continue;
            const auto role = add_role("holds " + permission, R"([")" + permission + R"("])");
            holders_[permission] = add_user("holder of " + permission, role);
        }
        dir_ = std::filesystem::temp_directory_path() /
               ("tbn_route_table_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        auto dirs = store::resolve_data_dirs(dir_.string());
        ASSERT_TRUE(store::create_data_dirs(dirs));
        state_ = std::make_shared<AppState>(std::move(shared_), dirs);
        configure_routes(router_, state_);
    }
    void TearDown() override {
        state_.reset();
        std::filesystem::remove_all(dir_);
    }

    std::int64_t add_role(const std::string& name, const std::string& permissions) {
        auto guard = db();
        EXPECT_TRUE(guard.execute(
            "INSERT INTO roles(name, display_name, description, permissions, is_system) "
            "VALUES (?1,?1,'',?2,0)",
            {name, permissions}));
        return guard.last_insert_id();
    }

    // The answer to `method path` with the JSON body `body`, signed in as `user` (0: no
    // Authorization header, -1: a token that does not verify).
    http::Response call(const std::string& method, const std::string& path, std::int64_t user,
                        std::string body = "{}") {
        http::Request request = request_of(method, path, user);
        request.body = std::move(body);
        return router_.route(request);
    }
    // The same request's head as the server gives it to its route's check before the body.
    http::Request request_of(const std::string& method, const std::string& path,
                             std::int64_t user) {
        http::Request request;
        request.method = method;
        request.path = path;
        if (user == -1) request.headers.emplace_back("authorization", "Bearer not.a.token");
        if (user > 0) {
            request.headers.emplace_back("authorization",
                                         "Bearer " + *issue_token(std::to_string(user)));
        }
        return request;
    }

    testing::ScopedSecretKey key_{"route-table-test-key"};
    std::int64_t root_ = 0;
    std::int64_t plain_ = 0;
    std::map<std::string, std::int64_t> holders_;
    std::filesystem::path dir_;
    std::shared_ptr<AppState> state_;
    http::Router router_;
};

TEST_F(RouteTable, EveryRouteCarriesTheRuleOfItsClass) {
    std::map<std::string, const Row*> expected;
    for (const auto& row : expected_table()) expected[row.method + " " + row.path] = &row;
    const auto routes = api_routes(state_);
    EXPECT_EQ(routes.size(), expected.size());
    for (const auto& route : routes) {
        const auto key = std::string(route.method) + " " + full_path(route);
        const auto found = expected.find(key);
        ASSERT_NE(found, expected.end()) << "a route the access rules do not name: " << key;
        const Expected& want = found->second->access;
        ASSERT_EQ(route.sign_in.has_value(), !want.open) << key;
        expected.erase(found);
        if (want.open) continue;
        EXPECT_EQ(route.sign_in->refusal, want.refusal) << key;
        EXPECT_EQ(route.sign_in->superuser_only, want.superuser_only) << key;
        EXPECT_EQ(route.sign_in->permission, want.permission) << key;
        EXPECT_EQ(route.sign_in->permission_after_body, want.permission_after_body) << key;
    }
    for (const auto& [key, row] : expected) ADD_FAILURE() << "no route for " << key;
}

// Every row's rule holds before its handler is entered, whatever the handler checks itself.
TEST_F(RouteTable, EveryRuleIsEnforcedBeforeTheHandler) {
    for (const auto& route : api_routes(state_)) {
        const auto key = std::string(route.method) + " " + full_path(route);
        const auto path = filled(full_path(route), "999999");
        const std::string method(route.method);
        if (!route.sign_in) {
            // No sign-in check: what the caller sends in "Authorization" changes nothing. A body
            // that is no JSON spares the sign-in routes their password hashing.
            const auto anonymous = call(method, path, 0, "not json");
            for (const std::int64_t user : {std::int64_t{-1}, plain_}) {
                const auto answer = call(method, path, user, "not json");
                EXPECT_EQ(answer.status, anonymous.status) << key;
                EXPECT_EQ(answer.body, anonymous.body) << key;
            }
            continue;
        }
        const SignInRule& rule = *route.sign_in;
        const bool uniform = rule.refusal == TokenRefusal::Uniform;
        auto answer = call(method, path, 0);
        EXPECT_EQ(answer.status, 401u) << key;
        EXPECT_EQ(answer.body, detail_of(kNoToken)) << key;
        answer = call(method, path, -1);
        EXPECT_EQ(answer.status, 401u) << key;
        EXPECT_EQ(answer.body, detail_of(uniform ? kNoToken : kBadToken)) << key;

        answer = call(method, path, plain_);
        if (rule.superuser_only || !rule.permission.empty()) {
            EXPECT_EQ(answer.status, 403u) << key;
            EXPECT_EQ(answer.body, detail_of(kRefused)) << key;
        } else {
            EXPECT_FALSE(is_sign_in_refusal(answer)) << key << ": " << answer.body;
        }
        if (!rule.permission.empty()) {
            EXPECT_FALSE(
                is_sign_in_refusal(call(method, path, holders_.at(std::string(rule.permission)))))
                << key;
        }
        EXPECT_FALSE(is_sign_in_refusal(call(method, path, root_))) << key;
    }
}

// The checks that need no body run on the head too, before the body is read: what they refuse
// is refused as the whole request would be, and what they admit is not refused for its caller
// once the body has come (but for a permission checked after the body).
TEST_F(RouteTable, EveryRuleIsCheckedOnTheHeadAsOnTheWholeRequest) {
    for (const auto& route : api_routes(state_)) {
        const auto key = std::string(route.method) + " " + full_path(route);
        const std::string method(route.method);
        for (const auto& id : {"999999", "12x"}) {
            const auto path = filled(full_path(route), id);
            for (const std::int64_t user : {std::int64_t{0}, std::int64_t{-1}, plain_, root_}) {
                auto head = request_of(method, path, user);
                const http::BodyRule* rule = router_.body_rule(head);
                ASSERT_NE(rule, nullptr) << key;
                ASSERT_EQ(static_cast<bool>(rule->check_head), route.sign_in.has_value()) << key;
                if (!rule->check_head) continue;
                const auto refusal = rule->check_head(head);
                const auto whole = call(method, path, user);
                if (refusal) {
                    EXPECT_EQ(refusal->status, whole.status) << key << " as " << user;
                    EXPECT_EQ(refusal->body, whole.body) << key << " as " << user;
                    continue;
                }
                EXPECT_NE(user, 0) << key;
                if (!route.sign_in->permission_after_body) {
                    EXPECT_FALSE(is_sign_in_refusal(whole)) << key << " as " << user;
                }
            }
        }
    }
}

// What each route takes as its body, written down independently of the table: the routes open
// to anyone and those that read none a few KiB, JSON routes the JSON limit, forms of an upload's
// size only the upload routes.
TEST_F(RouteTable, EveryRouteTakesTheBodyOfItsKind) {
    constexpr std::size_t kSmall = 8u << 10, kJson = 16u << 20, kUpload = 256u << 20;
    const std::map<std::string, std::pair<std::size_t, bool>> forms = {
        {"POST /api/templates/upload", {kUpload, true}},
        {"POST /api/templates/{tpl_id}/replace", {kUpload, true}},
        {"POST /api/reports/upload", {kUpload, true}},
        {"POST /api/tbn/import", {kUpload, true}},
        {"POST /api/tbn/import/preview", {kUpload, true}},
        {"POST /api/version/upload", {kUpload, true}},
        {"POST /api/icons/upload", {4u << 20, false}},
        {"POST /api/config/import", {kJson, false}},
    };
    std::size_t seen_forms = 0;
    for (const auto& route : api_routes(state_)) {
        const auto key = std::string(route.method) + " " + full_path(route);
        std::pair<std::size_t, bool> expected{kJson, false};
        if (const auto form = forms.find(key); form != forms.end()) {
            expected = form->second;
            ++seen_forms;
        } else if (route.method == "GET" || route.method == "DELETE" || !route.sign_in) {
            expected = {kSmall, false};
        }
        auto head = request_of(std::string(route.method), filled(full_path(route), "1"), 0);
        const http::BodyRule* rule = router_.body_rule(head);
        ASSERT_NE(rule, nullptr) << key;
        EXPECT_EQ(rule->limit, expected.first) << key;
        EXPECT_EQ(rule->to_file, expected.second) << key;
    }
    EXPECT_EQ(seen_forms, forms.size());
    // The pages read no body either.
    auto page = request_of("GET", "/static/js/app.js", 0);
    const http::BodyRule* rule = router_.body_rule(page);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->limit, kSmall);
}

TEST_F(RouteTable, APermissionCheckedAfterTheBodyLetsABadBodyAnswerFirst) {
    int seen = 0;
    for (const auto& route : api_routes(state_)) {
        if (!route.sign_in || !route.sign_in->permission_after_body) continue;
        ++seen;
        const auto path = full_path(route);
        const std::string method(route.method);
        EXPECT_EQ(call(method, path, plain_, "not json").status, 400u) << path;
        EXPECT_EQ(call(method, path, plain_, "{}").body, detail_of(kRefused)) << path;
        EXPECT_EQ(call(method, path, 0, "not json").status, 401u) << path;
    }
    EXPECT_EQ(seen, 1);
}

// A path id that is no integer never reaches a handler, signed in or not: the record routes and
// the app's answer like an unknown path before the sign-in, the templates "Not Found" before it,
// the users and roles "Not Found" after it.
TEST_F(RouteTable, APathIdThatIsNoIntegerIsRefused) {
    int seen = 0;
    for (const auto& route : api_routes(state_)) {
        if (route.id.name.empty()) continue;
        ++seen;
        const auto key = std::string(route.method) + " " + full_path(route);
        const auto path = filled(full_path(route), "12x");
        const std::string method(route.method);
        auto answer = call(method, path, root_);
        EXPECT_EQ(answer.status, 404u) << key;
        const bool unrouted = route.id.refusal == BadPathId::Unrouted;
        EXPECT_EQ(answer.body, unrouted ? "" : detail_of("Not Found")) << key;
        answer = call(method, path, 0);
        if (route.id.refusal == BadPathId::NotFoundSignedIn) {
            EXPECT_EQ(answer.status, 401u) << key;
        } else {
            EXPECT_EQ(answer.status, 404u) << key;
        }
    }
    // Every integer parameter of a path is a typed id of its row.
    for (const auto& route : api_routes(state_)) {
        const auto path = full_path(route);
        const bool names_integer = filled(path, "1") != filled(path, "2");
        EXPECT_EQ(names_integer, !route.id.name.empty()) << route.method << " " << path;
    }
    EXPECT_GT(seen, 40);
}

TEST_F(RouteTable, AScopeOpenedTwiceFailsToRegister) {
    auto routes = api_routes(state_);
    // The first "/auth" row moved behind the others opens "/auth" a second time.
    std::rotate(routes.begin(), routes.begin() + 1, routes.end());
    http::Router router;
    EXPECT_THROW(register_api_routes(router.root().scope("/api"), state_, std::move(routes)),
                 std::logic_error);
}

TEST_F(RouteTable, ARowWhoseHandlerDoesNotFitItsAccessFailsToRegister) {
    http::Router router;
    ApiScope scope(router.root(), state_);
    const SignedInHandler signed_in = [](AppState&, const store::AuthUser&, PathIds,
                                         http::Request&) { return ApiResult(http::Response{}); };
    const ApiHandler open = [](AppState&, http::Request&) { return ApiResult(http::Response{}); };
    EXPECT_THROW(scope.add("GET", "/a", RouteAccess{}, signed_in), std::logic_error);
    EXPECT_THROW(scope.add("GET", "/b", RouteAccess{.sign_in = reasoned_route()}, open),
                 std::logic_error);
    EXPECT_THROW(scope.add("GET", "/c/{id}",
                           RouteAccess{.sign_in = reasoned_route(), .id = {"other"}}, signed_in),
                 std::logic_error);
    EXPECT_NO_THROW(scope.add("GET", "/d/{id}",
                              RouteAccess{.sign_in = reasoned_route(), .id = {"id"}}, signed_in));
}

// The handler gets the signed-in caller and the parsed id.
TEST_F(RouteTable, AHandlerReceivesTheCallerAndTheParsedId) {
    http::Router router;
    ApiScope scope(router.root(), state_);
    scope.add(
        "GET", "/things/{thing}", RouteAccess{.sign_in = reasoned_route(), .id = {"thing"}},
        SignedInHandler([](AppState&, const store::AuthUser& caller, PathIds ids, http::Request&) {
            http::Response response;
            response.body = caller.username + " " + std::to_string(ids.id);
            return ApiResult(std::move(response));
        }));
    for (const auto& [path, body] :
         {std::pair{"/things/-42", "plain -42"}, std::pair{"/things/+7", "plain 7"},
          std::pair{"/things/9223372036854775808", ""}}) {
        http::Request request;
        request.method = "GET";
        request.path = path;
        request.headers.emplace_back("authorization",
                                     "Bearer " + *issue_token(std::to_string(plain_)));
        const auto answer = router.route(request);
        EXPECT_EQ(answer.body, body) << path;
        EXPECT_EQ(answer.status, std::string_view(body).empty() ? 404u : 200u) << path;
    }
}

}  // namespace
}  // namespace tbn::api
