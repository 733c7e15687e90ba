/*
 * Builds two ordered tables, one of API rows and one of browser pages, and registers both with the
 * router. configure_routes drives it: it takes the rows from api_routes, hands them to
 * register_api_routes, which opens one scope for each run of rows with the same prefix, and then
 * adds the pages at the root. Order carries meaning at each level, since the first fitting scope
 * or path wins: a row belongs beside the others of its scope, and the catch-all page comes last.
 * The handlers work on the one AppState that is passed down as a shared pointer.
 */
#include "api/routes.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/aliases_api.h"
#include "api/app/admin_data_source_changes.h"
#include "api/app/admin_data_sources.h"
#include "api/app/admin_datasets.h"
#include "api/app/admin_roles.h"
#include "api/app/admin_settings.h"
#include "api/app/admin_users.h"
#include "api/app/app_packages.h"
#include "api/app/app_reports.h"
#include "api/app/app_signin.h"
#include "api/app/app_versions.h"
#include "api/app/icons.h"
#include "api/app/message_delete.h"
#include "api/app/messages.h"
#include "api/app/report_execution.h"
#include "api/app/report_grants.h"
#include "api/app/report_group_listing.h"
#include "api/app/report_groups.h"
#include "api/app/report_management.h"
#include "api/app/report_params.h"
#include "api/auth_api.h"
#include "api/dataset_api.h"
#include "api/datasource_api.h"
#include "api/i18n_api.h"
#include "api/pages.h"
#include "api/param_cache_api.h"
#include "api/record_access.h"
#include "api/report_api.h"
#include "api/report_outputs.h"
#include "api/roles_api.h"
#include "api/settings_api.h"
#include "api/template_api.h"
#include "api/template_params.h"
#include "api/template_upload.h"
#include "api/transfer_api.h"
#include "api/users_api.h"

namespace tbn::api {
namespace {

// The permission names are matched as text, and SignInRule keeps only a view of them, so they are
// literals that live as long as the program. This one guards more than changes to data sources:
// exporting and importing the configuration document and the "/tbn" package, and previewing a
// package, ask for it too.
constexpr std::string_view kDataSourceManage = "datasource:manage";
// Asked for when a dataset is created, changed or deleted under "/datasets"; the rows under
// "/admin/datasets" ask for a superuser instead.
constexpr std::string_view kDatasetManage = "dataset:manage";
// Besides the templates themselves, this covers changes to aliases and report groups, the icon
// upload, and the app's upload, change and deletion of reports. Narrowing its meaning for
// templates therefore affects those routes as well.
constexpr std::string_view kTemplateManage = "template:manage";
// Asked for by both ways of running a report in the browser's scope, "/run" and "/run-async".
constexpr std::string_view kReportRun = "report:run";
// Also guards the change of a setting, PUT "/settings/{key}", while reading settings takes only a
// sign-in.
constexpr std::string_view kUserManage = "user:manage";
// Needed even to list the roles; "/roles/definitions" is the one row of that scope that asks for
// no permission.
constexpr std::string_view kRoleManage = "role:manage";

// Any signed-in user, with reasoned or with uniform refusals.
constexpr SignInRule kReasonedSignedIn = reasoned_route();
// A missing token, an invalid one and a disabled user all get the same 401 text under this rule.
// The handler then runs for whoever is signed in, as the empty permission asks for nothing
// further.
constexpr SignInRule kUniformSignedIn = uniform_route();
// The package export reads its body before it checks the permission.
constexpr SignInRule kExportPackage{.refusal = SignInRefusal::Reasoned,
                                    .superuser_only = false,
                                    .permission = kDataSourceManage,
                                    .permission_after_body = true};

// The body each route takes. Routes that read none, and the routes open to anyone, take a few
// KiB: a caller who has not signed in makes the server hold no more. The JSON routes take the
// JSON limit; forms of an upload's size only the upload routes.
constexpr RouteBody kNoBody{.limit = 8u << 10};
// As large as kNoBody, 8 << 10 = 8,192 bytes, but a constant of its own, because these routes do
// expect a body. It can change without moving the limit of the pages, which take theirs from
// kNoBody.
constexpr RouteBody kSignInBody{.limit = 8u << 10};
// 16 << 20 is 16,777,216 bytes. The limit holds for the body as sent and again once decoded, so a
// compressed body of 1 MiB that unpacks to 17 MiB is answered 413 as well. `to_file` stays false,
// so the body is collected in memory.
constexpr RouteBody kJsonBody{.limit = 16u << 20};
// An upload is written to disk as it arrives (decoded on the way), never held whole in memory.
constexpr RouteBody kUploadForm{.limit = 256u << 20, .to_file = true};
// An icon is 2 MiB at most.
constexpr RouteBody kIconForm{.limit = 4u << 20};
// The configuration document is JSON whatever form carries it.
constexpr RouteBody kDocumentForm{.limit = 16u << 20};

// The integer ids of the paths. The browser's records and the app's ids are answered like an
// unknown path when they are no integer, the templates' with "Not Found"; the users' and roles'
// only once the caller is signed in.
constexpr PathId kDsId{"ds_id"};
// The name has to be the placeholder's own text, here "{tpl_id}", for the id to be found in the
// path. GET "/api/templates/abc" is answered 404 "Not Found" before the sign-in, so a caller
// without a token gets that answer too and no 401.
constexpr PathId kTplId{"tpl_id", BadPathId::NotFound};
// PUT "/api/users/abc" without a token is answered 401; the 404 "Not Found" for "abc" comes only
// after the sign-in has passed.
constexpr PathId kUserId{"user_id", BadPathId::NotFoundSignedIn};
// Refused in the same order as kUserId: the sign-in first, then the id that is no integer.
constexpr PathId kRoleId{"role_id", BadPathId::NotFoundSignedIn};
// Serves two kinds of record: "/reports/{rid}" and "/admin/roles/{rid}". With no refusal given it
// takes the default, Unrouted, so "/api/reports/abc/params" gets a 404 without a body, before the
// sign-in is looked at.
constexpr PathId kRid{"rid"};
constexpr PathId kMsgId{"msg_id"};
constexpr PathId kGid{"gid"};
// Not interchangeable with kUserId: the placeholder under "/admin/users" is "{uid}", the one under
// "/users" is "{user_id}", and the two also refuse a bad id differently.
constexpr PathId kUid{"uid"};
// Shared by "/admin/data_sources/{did}" and "/admin/datasets/{did}", so a change of its refusal
// reaches both.
constexpr PathId kDid{"did"};

// A page has no sign-in rule, id or body column: it is a GET for anyone, and configure_routes
// gives the same body limit to each row.
struct PageRoute {
    std::string_view path;
    // A plain router handler, unlike the RouteHandler of an ApiRoute, because pages are added to
    // the root directly and do not pass through ApiScope.
    http::Handler handler;
};

}  // namespace

// Matched in this order, scope by scope: a scope that takes a path answers 404 when none of its
// routes fits, so the app's report routes sit in "/reports" after the browser's, and
// "/report_groups/reorder" comes before "/report_groups/{gid}".
std::vector<ApiRoute> api_routes(const std::shared_ptr<AppState>& state) {
    // A route handler is given the state only as a reference, but run_report_async takes the
    // shared pointer. The lambda therefore captures its own copy, which keeps the AppState alive
    // for as long as the handler exists. Capturing by reference would leave it pointing at a
    // parameter of api_routes, which may be gone by the time a request arrives.
    const auto run_async = [state](AppState&, const store::AuthUser& caller, PathIds,
                                   http::Request& request) {
        // Uses the captured pointer; the reference parameter is left unnamed, as is the path id,
        // since "/run-async" has no placeholder.
        return run_report_async(state, caller, request);
    };
    // Columns are scope, method, path, sign-in, body, handler and, where the path names an
    // integer, its id. A placeholder without a PathId, as in "/aliases/{name}" or
    // "/settings/{key}", is left to the handler as text. Fixed paths stand before a placeholder
    // that fits them too: after "/{ds_id}", GET "/datasources/types" would be taken as the id
    // "types" and answered 404. The rows with scope "" come last, because that scope takes every
    // path below "/api". The elements of a braced list are const, so handlers are copied into the
    // vector and must be copyable.
    return {
        {"/auth", "POST", "/login", kPublicRoute, kSignInBody, login},
        {"/auth", "POST", "/register", kPublicRoute, kSignInBody, register_user},
        {"/auth", "GET", "/me", kReasonedSignedIn, kNoBody, get_current_user},
        {"/auth", "GET", "/profile", kReasonedSignedIn, kNoBody, get_profile},
        {"/auth", "PUT", "/profile", kReasonedSignedIn, kJsonBody, update_profile},
        {"/auth", "POST", "/change-password", kReasonedSignedIn, kJsonBody, change_password},
        {"/auth", "POST", "/verify", kPublicRoute, kSignInBody, verify_auth},

        {"/datasources", "GET", "/types", kReasonedSignedIn, kNoBody, list_datasource_types},
        {"/datasources", "GET", "", kReasonedSignedIn, kNoBody, list_datasources},
        {"/datasources", "POST", "", reasoned_route(kDataSourceManage), kJsonBody,
         create_datasource},
        {"/datasources", "GET", "/{ds_id}", kReasonedSignedIn, kNoBody, get_datasource, kDsId},
        {"/datasources", "PUT", "/{ds_id}", reasoned_route(kDataSourceManage), kJsonBody,
         update_datasource, kDsId},
        {"/datasources", "DELETE", "/{ds_id}", reasoned_route(kDataSourceManage), kNoBody,
         delete_datasource, kDsId},
        {"/datasources", "POST", "/{ds_id}/test", reasoned_route(kDataSourceManage), kJsonBody,
         test_datasource, kDsId},
        {"/datasources", "GET", "/{ds_id}/tables", kReasonedSignedIn, kNoBody,
         list_datasource_tables, kDsId},

        {"/datasets", "GET", "", kReasonedSignedIn, kNoBody, list_datasets},
        {"/datasets", "POST", "", reasoned_route(kDatasetManage), kJsonBody, create_dataset},
        {"/datasets", "GET", "/{ds_id}", kReasonedSignedIn, kNoBody, get_dataset, kDsId},
        {"/datasets", "PUT", "/{ds_id}", reasoned_route(kDatasetManage), kJsonBody, update_dataset,
         kDsId},
        {"/datasets", "DELETE", "/{ds_id}", reasoned_route(kDatasetManage), kNoBody, delete_dataset,
         kDsId},
        {"/datasets", "GET", "/{ds_id}/params", kReasonedSignedIn, kNoBody, get_dataset_params,
         kDsId},
        {"/datasets", "POST", "/{ds_id}/preview", kReasonedSignedIn, kJsonBody, preview_dataset,
         kDsId},
        {"/datasets", "POST", "/{ds_id}/preview_sql", kReasonedSignedIn, kJsonBody,
         preview_dataset_sql, kDsId},

        {"/templates", "GET", "", kReasonedSignedIn, kNoBody, list_templates},
        {"/templates", "POST", "/upload", reasoned_route(kTemplateManage), kUploadForm,
         upload_template},
        {"/templates", "GET", "/{tpl_id}", kReasonedSignedIn, kNoBody, get_template, kTplId},
        {"/templates", "PUT", "/{tpl_id}", reasoned_route(kTemplateManage), kJsonBody,
         update_template, kTplId},
        {"/templates", "DELETE", "/{tpl_id}", reasoned_route(kTemplateManage), kNoBody,
         delete_template, kTplId},
        {"/templates", "POST", "/{tpl_id}/replace", reasoned_route(kTemplateManage), kUploadForm,
         replace_template_file, kTplId},
        {"/templates", "GET", "/{tpl_id}/params", kReasonedSignedIn, kNoBody, get_template_params,
         kTplId},
        {"/templates", "GET", "/{tpl_id}/download", kReasonedSignedIn, kNoBody, download_template,
         kTplId},
        {"/templates", "POST", "/{tpl_id}/rescan", reasoned_route(kTemplateManage), kJsonBody,
         rescan_template, kTplId},

        {"/reports", "POST", "/run", reasoned_route(kReportRun), kJsonBody, run_report},
        {"/reports", "POST", "/run-async", reasoned_route(kReportRun), kJsonBody, run_async},
        {"/reports", "GET", "/download/{file_name}", kReasonedSignedIn, kNoBody, download_report},
        {"/reports", "GET", "/logs", kReasonedSignedIn, kNoBody, list_report_logs},
        {"/reports", "GET", "/tasks", kReasonedSignedIn, kNoBody, list_report_tasks},
        {"/reports", "GET", "/tasks/{task_id}", kReasonedSignedIn, kNoBody, get_report_task},
        // The companion app's report routes.
        {"/reports", "GET", "", reasoned_route(), kNoBody, app_list_reports},
        {"/reports", "POST", "/upload", uniform_route(kTemplateManage), kUploadForm,
         app_upload_report},
        {"/reports", "PUT", "/{rid}", uniform_route(kTemplateManage), kJsonBody, app_update_report,
         kRid},
        {"/reports", "DELETE", "/{rid}", uniform_route(kTemplateManage), kNoBody, app_delete_report,
         kRid},
        {"/reports", "GET", "/{rid}/params", kUniformSignedIn, kNoBody, app_get_report_params,
         kRid},
        {"/reports", "POST", "/{rid}/execute", kUniformSignedIn, kJsonBody, app_execute_report,
         kRid},

        {"/users", "GET", "", reasoned_route(kUserManage), kNoBody, list_users},
        {"/users", "POST", "", reasoned_route(kUserManage), kJsonBody, create_user},
        {"/users", "PUT", "/{user_id}", reasoned_route(kUserManage), kJsonBody, update_user,
         kUserId},
        {"/users", "DELETE", "/{user_id}", reasoned_route(kUserManage), kNoBody, delete_user,
         kUserId},

        {"/roles", "GET", "/definitions", kReasonedSignedIn, kNoBody, list_permission_definitions},
        {"/roles", "GET", "", reasoned_route(kRoleManage), kNoBody, list_roles},
        {"/roles", "POST", "", reasoned_route(kRoleManage), kJsonBody, create_role},
        {"/roles", "PUT", "/{role_id}", reasoned_route(kRoleManage), kJsonBody, update_role,
         kRoleId},
        {"/roles", "DELETE", "/{role_id}", reasoned_route(kRoleManage), kNoBody, delete_role,
         kRoleId},

        {"/aliases", "GET", "", kReasonedSignedIn, kNoBody, list_aliases},
        {"/aliases", "POST", "", reasoned_route(kTemplateManage), kJsonBody, create_alias},
        {"/aliases", "PUT", "/{name}", reasoned_route(kTemplateManage), kJsonBody, update_alias},
        {"/aliases", "DELETE", "/{name}", reasoned_route(kTemplateManage), kNoBody, delete_alias},
        {"/aliases", "POST", "/expand", kReasonedSignedIn, kJsonBody, expand_aliases},
        {"/aliases", "POST", "/preview", kReasonedSignedIn, kJsonBody, preview_alias},

        {"/param-cache", "POST", "", kReasonedSignedIn, kJsonBody, save_param_cache},
        {"/param-cache", "GET", "/{template_id}", kReasonedSignedIn, kNoBody, get_param_cache},
        {"/param-cache", "DELETE", "/{template_id}", kReasonedSignedIn, kNoBody, clear_param_cache},

        {"/config", "GET", "/export", reasoned_route(kDataSourceManage), kNoBody,
         export_config_document},
        {"/config", "POST", "/import", reasoned_route(kDataSourceManage), kDocumentForm,
         import_config_document},

        {"/tbn", "POST", "/export", kExportPackage, kJsonBody, export_config_package},
        {"/tbn", "POST", "/import", reasoned_route(kDataSourceManage), kUploadForm,
         import_config_package},
        {"/tbn", "POST", "/import/preview", reasoned_route(kDataSourceManage), kUploadForm,
         preview_config_package},

        {"/settings", "GET", "", kReasonedSignedIn, kNoBody, list_settings},
        {"/settings", "GET", "/{key}", kReasonedSignedIn, kNoBody, get_setting},
        {"/settings", "PUT", "/{key}", reasoned_route(kUserManage), kJsonBody, update_setting},

        {"/i18n", "GET", "/{lang}", kPublicRoute, kNoBody, get_i18n},

        // The companion app's routes directly under "/api".
        {"", "POST", "/login", kPublicRoute, kSignInBody, app_login},
        {"", "GET", "/user/profile", reasoned_route(), kNoBody, app_get_profile},
        {"", "PUT", "/user/profile", reasoned_route(), kJsonBody, app_update_profile},
        {"", "PUT", "/user/password", reasoned_route(), kJsonBody, app_change_password},
        {"", "GET", "/messages", reasoned_route(), kNoBody, list_messages},
        {"", "GET", "/messages/unread_count", reasoned_route(), kNoBody, count_unread_messages},
        {"", "POST", "/messages/send", reasoned_route(), kJsonBody, send_message},
        {"", "PUT", "/messages/{msg_id}/read", reasoned_route(), kJsonBody, mark_message_read,
         kMsgId},
        {"", "DELETE", "/messages/{msg_id}", kUniformSignedIn, kNoBody, delete_message, kMsgId},
        {"", "GET", "/report_groups", kUniformSignedIn, kNoBody, list_report_groups},
        {"", "POST", "/report_groups", reasoned_route(kTemplateManage), kJsonBody,
         create_report_group},
        {"", "PUT", "/report_groups/reorder", reasoned_route(kTemplateManage), kJsonBody,
         reorder_report_groups},
        {"", "PUT", "/report_groups/{gid}", reasoned_route(kTemplateManage), kJsonBody,
         update_report_group, kGid},
        {"", "DELETE", "/report_groups/{gid}", reasoned_route(kTemplateManage), kNoBody,
         delete_report_group, kGid},
        {"", "GET", "/app/reports/download/{file_name}", reasoned_route(), kNoBody,
         app_download_report},
        {"", "GET", "/icons", reasoned_route(), kNoBody, list_icons},
        {"", "POST", "/icons/upload", reasoned_route(kTemplateManage), kIconForm, upload_icon},
        {"", "GET", "/admin/users", kUniformSuperuserRoute, kNoBody, app_admin_list_users},
        {"", "POST", "/admin/users", kUniformSuperuserRoute, kJsonBody, app_admin_create_user},
        {"", "PUT", "/admin/users/{uid}", kUniformSuperuserRoute, kJsonBody, app_admin_update_user,
         kUid},
        {"", "DELETE", "/admin/users/{uid}", kUniformSuperuserRoute, kNoBody, app_admin_delete_user,
         kUid},
        {"", "PUT", "/admin/users/{uid}/reset_password", kUniformSuperuserRoute, kJsonBody,
         app_admin_reset_password, kUid},
        {"", "GET", "/admin/users/{uid}/reports", kUniformSuperuserRoute, kNoBody,
         app_admin_get_user_reports, kUid},
        {"", "PUT", "/admin/users/{uid}/reports", kUniformSuperuserRoute, kJsonBody,
         app_admin_set_user_reports, kUid},
        {"", "GET", "/admin/roles", kUniformSuperuserRoute, kNoBody, app_admin_list_roles},
        {"", "GET", "/admin/roles/{rid}", kUniformSuperuserRoute, kNoBody, app_admin_get_role,
         kRid},
        {"", "POST", "/admin/roles", kUniformSuperuserRoute, kJsonBody, app_admin_create_role},
        {"", "PUT", "/admin/roles/{rid}", kUniformSuperuserRoute, kJsonBody, app_admin_update_role,
         kRid},
        {"", "DELETE", "/admin/roles/{rid}", kUniformSuperuserRoute, kNoBody, app_admin_delete_role,
         kRid},
        {"", "GET", "/admin/roles/{rid}/reports", kUniformSuperuserRoute, kNoBody,
         app_admin_get_role_reports, kRid},
        {"", "PUT", "/admin/roles/{rid}/reports", kUniformSuperuserRoute, kJsonBody,
         app_admin_set_role_reports, kRid},
        {"", "GET", "/admin/settings", kUniformSuperuserRoute, kNoBody, app_admin_list_settings},
        {"", "PUT", "/admin/settings/{key}", kUniformSuperuserRoute, kJsonBody,
         app_admin_update_setting},
        {"", "GET", "/admin/data_sources", kReasonedSuperuserRoute, kNoBody,
         app_admin_list_datasources},
        {"", "POST", "/admin/data_sources", kUniformSuperuserRoute, kJsonBody,
         app_admin_create_datasource},
        {"", "POST", "/admin/data_sources/test_new", kUniformSuperuserRoute, kJsonBody,
         app_admin_test_new_datasource},
        {"", "PUT", "/admin/data_sources/{did}", kUniformSuperuserRoute, kJsonBody,
         app_admin_update_datasource, kDid},
        {"", "DELETE", "/admin/data_sources/{did}", kUniformSuperuserRoute, kNoBody,
         app_admin_delete_datasource, kDid},
        {"", "POST", "/admin/data_sources/{did}/test", kReasonedSuperuserRoute, kJsonBody,
         app_admin_test_datasource, kDid},
        {"", "GET", "/admin/datasets", kUniformSuperuserRoute, kNoBody, app_admin_list_datasets},
        {"", "POST", "/admin/datasets", kUniformSuperuserRoute, kJsonBody,
         app_admin_create_dataset},
        {"", "PUT", "/admin/datasets/{did}", kUniformSuperuserRoute, kJsonBody,
         app_admin_update_dataset, kDid},
        {"", "DELETE", "/admin/datasets/{did}", kUniformSuperuserRoute, kNoBody,
         app_admin_delete_dataset, kDid},
        {"", "GET", "/admin/datasets/{did}/params", kUniformSuperuserRoute, kNoBody,
         app_admin_get_dataset_params, kDid},
        {"", "PUT", "/admin/datasets/{did}/params", kUniformSuperuserRoute, kJsonBody,
         app_admin_save_dataset_params, kDid},
        {"", "POST", "/admin/datasets/{did}/test_sql", kReasonedSuperuserRoute, kJsonBody,
         app_admin_test_dataset_sql, kDid},
        {"", "GET", "/version/latest", kPublicRoute, kNoBody, get_latest_app_version},
        {"", "POST", "/version/upload", kUniformSuperuserRoute, kUploadForm, upload_app_version},
        {"", "GET", "/version/download/{filename}", kPublicRoute, kNoBody, download_app_package},
        {"", "GET", "/version/list", reasoned_route(), kNoBody, list_app_versions},
    };
}

namespace {

// Below the root, after "/api"; every one a GET and public: the pages sign in from the browser.
std::vector<PageRoute> page_routes(const AppState& state) {
    // The calls in this list run while the table is built and return the handler to register;
    // serve_favicon and serve_unknown_page are handlers themselves and are passed uncalled. The
    // operator for the privacy page is thus taken from the environment here, not at each request.
    // In "/static/{tail:.*}" the pattern also matches slashes, so files in subdirectories are
    // covered by the one row. A new page can go anywhere above the catch-all; below it, it would
    // not be reached.
    return {
        {"/privacy", serve_privacy_page(privacy_operator_from_env(state.environment))},
        {"/", serve_page_file("index.html")},
        {"/datasources", serve_page_file("datasources.html")},
        {"/datasets", serve_page_file("datasets.html")},
        {"/templates", serve_page_file("templates.html")},
        {"/login", serve_page_file("login.html")},
        {"/users", serve_page_file("users.html")},
        {"/roles", serve_page_file("roles.html")},
        {"/aliases", serve_page_file("aliases.html")},
        {"/report_groups", serve_page_file("report_groups.html")},
        {"/messages", serve_page_file("messages.html")},
        {"/app_versions", serve_page_file("app_versions.html")},
        {"/permissions", serve_page_file("permissions.html")},
        {"/settings", serve_page_file("settings.html")},
        {"/static/{tail:.*}", serve_static(state.dirs.base)},
        {"/favicon.ico", serve_favicon},
        // Last: it takes every path the rows above leave.
        {"/{path:.*}", serve_unknown_page},
    };
}

}  // namespace

// Walks the rows once and compares each prefix with the one before. In the table above the first
// seven rows carry "/auth" and land in one scope; the eighth carries "/datasources" and opens the
// next. Only neighbours are compared, so a row placed away from its group asks `api` for the same
// prefix a second time. The vector is taken by value, which lets the loop move the handlers out of
// it.
void register_api_routes(http::Scope& api, const std::shared_ptr<AppState>& state,
                         std::vector<ApiRoute> routes) {
    // Empty until the first row, since an ApiScope needs a prefix to be built. Each emplace
    // destroys the scope object held before, so only the current one can still take rows.
    std::optional<ApiScope> scope;
    // A view is enough: it refers to the text behind a row's own view, which moving that row's
    // handler does not touch.
    std::string_view prefix;
    // The test for an empty `scope` is needed because `prefix` starts as "". A table whose first
    // row has the scope "" would otherwise compare equal and go on to use a scope that was never
    // opened.
    for (auto& route : routes) {
        // Consecutive rows share one scope; a new prefix opens the next.
        if (!scope || route.scope != prefix) {
            prefix = route.scope;
            // Each scope gets the same shared state, which its routes need when they call their
            // handlers.
            scope.emplace(api.scope(std::string(prefix)), state);
        }
        // The braces group sign-in, id and body in that order, which is not the order of the
        // fields in ApiRoute, where the body comes before the handler and the id last. After this
        // call the row's handler has been moved from and must not be used again.
        scope->add(std::string(route.method), route.path, {route.sign_in, route.id, route.body},
                   std::move(route.handler));
    }
}

// The API goes in before the pages because the last page, "/{path:.*}", fits any path, "/api/..."
// included. With this order an unknown path below "/api" gets the 404 of its scope and not the
// page for unknown paths. The page "/login" and the API's "/login" do not meet, as the latter is
// "/api/login". `state` must not be null: it is dereferenced for the page table.
void configure_routes(http::Router& router, std::shared_ptr<AppState> state) {
    register_api_routes(router.root().scope("/api"), state, api_routes(state));
    // Pages read no body, but a client may still send one with a GET, so they need a limit too.
    http::BodyRule no_body;
    // 8,192 bytes, the same as for API routes that read none; the other fields of the rule keep
    // their defaults.
    no_body.limit = kNoBody.limit;
    // The table is a temporary that the range-for keeps alive until the loop ends, so moving each
    // handler out of it is fine; the one `no_body` rule serves all the rows.
    for (auto& page : page_routes(*state))
        router.root().add("GET", page.path, std::move(page.handler), no_body);
}

}  // namespace tbn::api
