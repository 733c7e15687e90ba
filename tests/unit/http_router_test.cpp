/*
 * Tests the router together with the path, query and header helpers of requests and responses.
 * Routes are registered on nested scopes, and a request is then sent through `route`, where the
 * body of the answer names the handler that ran and the parameters it saw. Registration order
 * matters throughout: the first scope whose prefix fits takes the request for good, and within a
 * scope the first fitting route wins. The body rule tests ask for a route's rule without running
 * its handler and check that the request is changed as routing would change it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "http/router.h"

namespace tbn::http {
namespace {

// Each route answers its own name, so a test sees which one took the request.
Handler answer(std::string name) {
    // The name is captured by value because the handler outlives this call. For "user" with id 7
    // the body becomes "user id=7".
    return [name](Request& request) {
        Response response;
        response.body = name;
        for (const auto& [key, value] : request.path_params)
            response.body += " " + key + "=" + value;
        return response;
    };
}

// The request is local, so its normalised path is lost on return; tests that look at the path
// afterwards call the router themselves.
Response route(const Router& router, std::string method, std::string path) {
    Request request;
    request.method = std::move(method);
    request.path = std::move(path);
    return router.route(request);
}

class RouterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Scope& api = router.root().scope("/api");
        Scope& users = api.scope("/users");
        users.get("", answer("list users"));
        users.post("", answer("create user"));
        users.get("/{id}", answer("user"));
        users.del("/{id}", answer("delete user"));
        users.get("/{id}/roles/{role}", answer("user role"));
        Scope& reports = api.scope("/reports");
        reports.get("/download/{file_name}", answer("report download"));
        // The empty prefix takes whatever reaches it, so this scope has to come after "/users" and
        // "/reports".
        Scope& app = api.scope("");
        app.get("/reports/list", answer("app reports"));  // shadowed by the "/reports" scope
        app.get("/login", answer("app login"));
        // A template without a leading slash still starts a new segment: it matches "/api/x/1".
        app.get("x/{a}", answer("app x"));
        router.root().get("/", answer("home"));
        router.root().get("/apix", answer("apix page"));
        router.root().get("/static/{tail:.*}", answer("static"));
        // This would also match "/apix", so it is registered last.
        router.root().get("/{page}", answer("page"));
    }
    Router router;
};

TEST_F(RouterTest, RoutesByTemplateMethodAndOrder) {
    struct Case {
        const char* method;
        const char* path;
        const char* body;
    } cases[] = {
        {"GET", "/api/users", "list users"},
        {"POST", "/api/users", "create user"},
        {"GET", "/api/users/7", "user id=7"},
        {"DELETE", "/api/users/7", "delete user id=7"},
        {"GET", "/api/users/7/roles/admin", "user role id=7 role=admin"},
        {"GET", "/api/reports/download/a%20b.xlsx", "report download file_name=a b.xlsx"},
        {"GET", "/api/users/a%2Fb", "user id=a/b"},  // %2F stays inside its segment
        {"GET", "/api/login", "app login"},
        {"GET", "/api/x/1", "app x a=1"},
        {"GET", "/", "home"},
        {"GET", "/apix", "apix page"},  // "/api" takes whole segments only
        {"GET", "/static/css/site.css", "static tail=css/site.css"},
        {"GET", "/static/a%20b/c", "static tail=a b/c"},
        {"GET", "/privacy", "page page=privacy"},
        {"GET", "/static", "page page=static"},  // a tail needs at least one segment
    };
    // Parameters are decoded only after the path is split into segments, which is why "a%2Fb"
    // arrives as the single value "a/b".
    for (const Case& c : cases) {
        Response response = route(router, c.method, c.path);
        EXPECT_EQ(response.status, 200u) << c.method << " " << c.path;
        EXPECT_EQ(response.body, c.body) << c.method << " " << c.path;
    }
}

// A scope that has taken a path does not hand it back: "/api" gets 404 although "/{page}" at the
// root would fit it. A known path with another method is also a plain 404, not a 405.
TEST_F(RouterTest, UnmatchedPathsAnswer404WithEmptyBody) {
    struct Case {
        const char* method;
        const char* path;
    } cases[] = {
        {"GET", "/api/reports/list"},      // taken by "/reports", not the app scope after it
        {"GET", "/api/reports/download"},  // a template needs its segment
        {"GET", "/api/unknown"},           // the empty-prefix scope took it
        {"GET", "/api/users/7/roles"},
        {"PUT", "/api/users/7"},  // path known, method not
        {"GET", "/api"},
        {"GET", "/a/b"},  // nothing at the root matches two segments
    };
    for (const Case& c : cases) {
        Response response = route(router, c.method, c.path);
        EXPECT_EQ(response.status, 404u) << c.method << " " << c.path;
        EXPECT_TRUE(response.body.empty()) << c.path;
        EXPECT_TRUE(response.headers.empty()) << c.path;
    }
}

TEST_F(RouterTest, NormalisesThePathBeforeMatching) {
    for (const char* path : {"/api/users/", "/api//users", "//api///users//", "/api/users///"}) {
        Request request;
        request.method = "GET";
        request.path = path;
        request.query_string = "a=1&&b=%20";
        Response response = router.route(request);
        EXPECT_EQ(response.body, "list users") << path;
        // Routing rewrites the path inside the request, so handlers see the normalised form. The
        // query string must come through untouched, with its doubled ampersand and its escape.
        EXPECT_EQ(request.path, "/api/users") << path;
        EXPECT_EQ(request.query_string, "a=1&&b=%20") << path;
    }
    EXPECT_EQ(route(router, "GET", "////").body, "home");
}

BodyRule limited(std::size_t limit, bool to_file = false) {
    BodyRule rule;
    rule.limit = limit;
    rule.to_file = to_file;
    return rule;
}

// The rule comes from the route routing would choose, and the request leaves with the path and
// parameters its handler would see, so that a check of the head judges what the handler will.
TEST(RouterBodyRules, TheRouteARequestReachesGivesItsRule) {
    Router router;
    Scope& api = router.root().scope("/api");
    api.scope("/reports").post("/upload", answer("reports"), limited(100));
    Scope& app = api.scope("");
    // Registered before "/version/{name}", which would also match "upload" and give a limit of 200
    // instead of 300.
    app.post("/version/upload", answer("apk"), limited(300, true));
    app.post("/version/{name}", answer("other"), limited(200));
    // The escape %75 is the letter u, so "/api/version/%75pload" matches the literal route, yet
    // the path in the request keeps its escape. A path below "/api/reports" that has no route
    // there finds no rule, since the later scope is not tried.
    struct Case {
        const char* method;
        const char* path;
        std::size_t limit;  // 0: no route
        bool to_file;
        const char* routed_path;
        Fields params;
    } cases[] = {
        {"POST", "/api/version/upload", 300, true, "/api/version/upload", {}},
        {"POST", "//api/version/upload/", 300, true, "/api/version/upload", {}},
        {"POST", "/api/version/%75pload", 300, true, "/api/version/%75pload", {}},
        {"GET", "/api/version/upload", 0, false, "/api/version/upload", {}},  // another method
        {"POST", "/api/version/other", 200, false, "/api/version/other", {{"name", "other"}}},
        {"POST", "/api/version/a%2Fb", 200, false, "/api/version/a%2Fb", {{"name", "a/b"}}},
        {"POST", "/api/reports/upload", 100, false, "/api/reports/upload", {}},
        {"POST", "/api/reports/upload/x", 0, false, "/api/reports/upload/x", {}},
        {"POST", "/nowhere", 0, false, "/nowhere", {}},
    };
    for (const Case& c : cases) {
        Request request;
        request.method = c.method;
        request.path = c.path;
        const BodyRule* rule = router.body_rule(request);
        // Checked before the limit, because the path is normalised even when no route is found.
        EXPECT_EQ(request.path, c.routed_path) << c.method << " " << c.path;
        if (c.limit == 0) {
            EXPECT_EQ(rule, nullptr) << c.method << " " << c.path;
            // Without a route there is no rule to look into, and the parameters are left
            // unchecked.
            continue;
        }
        ASSERT_NE(rule, nullptr) << c.method << " " << c.path;
        EXPECT_EQ(rule->limit, c.limit) << c.method << " " << c.path;
        EXPECT_EQ(rule->to_file, c.to_file) << c.method << " " << c.path;
        EXPECT_EQ(request.path_params, c.params) << c.method << " " << c.path;
    }
}

TEST(RouterEmpty, NoRouteAtAllAnswers404) {
    Router router;
    Response response = route(router, "GET", "/");
    EXPECT_EQ(response.status, 404u);
    EXPECT_TRUE(response.body.empty());
}

TEST(RouterScopes, ReferencesToScopesStayValidWhileMoreAreAdded) {
    Router router;
    Scope& api = router.root().scope("/api");
    Scope& first = api.scope("/a");
    // A hundred further scopes make the parent's storage grow. If growing moved the scopes,
    // `first` would dangle and the route added through it below would be lost.
    for (int i = 0; i < 100; ++i) api.scope("/s" + std::to_string(i));
    first.get("", answer("a"));
    EXPECT_EQ(route(router, "GET", "/api/a").body, "a");
}

// An earlier scope takes every path of a later one with its prefix or one below it, so the later
// one could never answer: it is refused when it is opened.
TEST(RouterScopes, AScopeAnEarlierOneTakesIsRefused) {
    // Only the order of opening decides: "/auth" after "/auth/inner" is accepted, because the
    // narrower scope leaves it the other paths, while the reverse is refused. The empty prefix is
    // likewise fine when it comes last.
    struct Case {
        std::vector<const char*> earlier;
        const char* later;
        bool refused;
    } cases[] = {
        {{"/auth"}, "/auth", true},
        {{"/auth", "/users"}, "/auth/", true},  // the same prefix once normalised
        {{"/auth"}, "/auth/inner", true},
        {{""}, "/users", true},  // the empty prefix takes every path
        {{"/auth"}, "", false},
        {{"/auth"}, "/authx", false},  // whole segments only
        {{"/auth/inner"}, "/auth", false},
        {{}, "/auth", false},
    };
    for (const auto& c : cases) {
        // A new router for each case, so that scopes of one case cannot make those of the next be
        // refused.
        Router router;
        Scope& api = router.root().scope("/api");
        for (const char* prefix : c.earlier) api.scope(prefix);
        if (c.refused) {
            EXPECT_THROW(api.scope(c.later), std::logic_error) << c.later;
        } else {
            EXPECT_NO_THROW(api.scope(c.later)) << c.later;
        }
    }
    // Scopes of different parents do not meet.
    Router router;
    router.root().scope("/api").scope("/auth");
    EXPECT_NO_THROW(router.root().scope("/other").scope("/auth"));
}

// The empty path becomes "/", and the trailing slash goes except where it is the whole path. An
// escaped slash is left alone, since decoding it here would split its segment in two.
TEST(NormalizePath, Table) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", "/"},
        {"/", "/"},
        {"////", "/"},
        {"/api", "/api"},
        {"/api/", "/api"},
        {"/api//users/", "/api/users"},
        {"//a//b//", "/a/b"},
        {"/a/b/c", "/a/b/c"},
        {"/a%2F/b", "/a%2F/b"},
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_path(c.in), c.out) << c.in;
}

// A plus sign becomes a space only when the flag asks for it. Hex digits are read in either case,
// and a percent sign without two hex digits after it stays as it is instead of failing.
TEST(PercentDecode, Table) {
    struct Case {
        const char* in;
        bool plus;
        const char* out;
    } cases[] = {
        {"a%20b", false, "a b"}, {"a+b", false, "a+b"},
        {"a+b", true, "a b"},    {"%e4%B8%ad", false, "\xe4\xb8\xad"},
        {"100%", false, "100%"}, {"%zz%4", false, "%zz%4"},
        {"%2F", false, "/"},     {"%", true, "%"},
    };
    for (const Case& c : cases) EXPECT_EQ(percent_decode(c.in, c.plus), c.out) << c.in;
}

TEST(PercentEncode, KeepsOnlyUnreservedAndReadsBack) {
    EXPECT_EQ(percent_encode("Az09-._~"), "Az09-._~");
    EXPECT_EQ(percent_encode("a b+/?#%&=\\"), "a%20b%2B%2F%3F%23%25%26%3D%5C");
    // The explicit length is needed because the string starts with a zero byte.
    EXPECT_EQ(percent_encode(std::string("\0\x7f\xff", 3)), "%00%7F%FF");
    EXPECT_EQ(percent_encode("\xe4\xb8\xad"), "%E4%B8%AD");
    // The second argument lists further characters to leave unescaped.
    EXPECT_EQ(percent_encode("a!b", "!"), "a!b");
    const std::string every_byte = [] {
        std::string s;
        // The counter is an int because an unsigned char would wrap from 255 to 0 and never end
        // the loop.
        for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
        return s;
    }();
    EXPECT_EQ(percent_decode(percent_encode(every_byte), false), every_byte);
}

TEST(Query, ParsesDecodesAndKeepsOrder) {
    Request request;
    request.query_string = "b=2&a=x+y%21&&flag&a=second&=v&e=";
    // The empty piece between the two ampersands is skipped, but "=v" is kept under an empty name.
    // "flag" and "e=" both read as empty values, and the repeated "a" keeps both its entries in
    // order.
    Fields expected = {{"b", "2"},      {"a", "x y!"}, {"flag", ""},
                       {"a", "second"}, {"", "v"},     {"e", ""}};
    EXPECT_EQ(request.query_params(), expected);
    // With a repeated name the first value is returned. A name that is present without a value
    // gives an empty string, which differs from the nullopt of a missing one.
    EXPECT_EQ(request.query("a"), "x y!");
    EXPECT_EQ(request.query("flag"), "");
    EXPECT_EQ(request.query("missing"), std::nullopt);
}

TEST(Request, HeaderLookupIgnoresCase) {
    Request request;
    // The stored names are in lower case and the lookups are not. A repeated header gives its
    // first value, and a missing one gives an empty string, so it cannot be told from an empty
    // header.
    request.headers = {{"content-type", "text/plain"}, {"x-a", "1"}, {"x-a", "2"}};
    EXPECT_EQ(request.header("Content-Type"), "text/plain");
    EXPECT_EQ(request.header("X-A"), "1");
    EXPECT_EQ(request.header("missing"), "");
}

TEST(Response, SetHeaderReplacesCaseInsensitively) {
    Response response;
    // Each call returns the response, which allows chaining. The second call changes only the
    // value: the entry keeps its place and the spelling "Content-Type" from the first.
    response.set_header("Content-Type", "a").set_header("content-type", "b").set_header("X", "c");
    Fields expected = {{"Content-Type", "b"}, {"X", "c"}};
    EXPECT_EQ(response.headers, expected);
}

}  // namespace
}  // namespace tbn::http
