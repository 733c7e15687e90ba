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

constexpr std::string_view kDataSourceManage = "datasource:manage";
constexpr std::string_view kDatasetManage = "dataset:manage";
constexpr std::string_view kTemplateManage = "template:manage";
constexpr std::string_view kReportRun = "report:run";
constexpr std::string_view kUserManage = "user:manage";
constexpr std::string_view kRoleManage = "role:manage";

// Any signed-in user, with reasoned or with uniform refusals.
constexpr SignInRule kReasonedSignedIn = reasoned_route();
constexpr SignInRule kUniformSignedIn = uniform_route();
// The package export reads its body before it checks the permission.
constexpr SignInRule kExportPackage{.refusal = SignInRefusal::Reasoned,
                                    .superuser_only = false,
                                    .permission = kDataSourceManage,
                                    .permission_after_body = true};

// The integer ids of the paths. The browser's records and the app's ids are answered like an
// unknown path when they are no integer, the templates' with "Not Found"; the users' and roles'
// only once the caller is signed in.
constexpr PathId kDsId{"ds_id"};
constexpr PathId kTplId{"tpl_id", BadPathId::NotFound};
constexpr PathId kUserId{"user_id", BadPathId::NotFoundSignedIn};
constexpr PathId kRoleId{"role_id", BadPathId::NotFoundSignedIn};
constexpr PathId kRid{"rid"};
constexpr PathId kMsgId{"msg_id"};
constexpr PathId kGid{"gid"};
constexpr PathId kUid{"uid"};
constexpr PathId kDid{"did"};

struct PageRoute {
    std::string_view path;
    http::Handler handler;
};

}  // namespace

// Matched in this order, scope by scope: a scope that takes a path answers 404 when none of its
// routes fits, so the app's report routes sit in "/reports" after the browser's, and
// "/report_groups/reorder" comes before "/report_groups/{gid}".
std::vector<ApiRoute> api_routes(const std::shared_ptr<AppState>& state) {
    const auto run_async = [state](AppState&, const store::AuthUser& caller, PathIds,
                                   http::Request& request) {
        return run_report_async(state, caller, request);
    };
    return {
        {"/auth", "POST", "/login", kPublicRoute, login},
        {"/auth", "POST", "/register", kPublicRoute, register_user},
        {"/auth", "GET", "/me", kReasonedSignedIn, get_current_user},
        {"/auth", "GET", "/profile", kReasonedSignedIn, get_profile},
        {"/auth", "PUT", "/profile", kReasonedSignedIn, update_profile},
        {"/auth", "POST", "/change-password", kReasonedSignedIn, change_password},
        {"/auth", "POST", "/verify", kPublicRoute, verify_auth},

        {"/datasources", "GET", "/types", kReasonedSignedIn, list_datasource_types},
        {"/datasources", "GET", "", kReasonedSignedIn, list_datasources},
        {"/datasources", "POST", "", reasoned_route(kDataSourceManage), create_datasource},
        {"/datasources", "GET", "/{ds_id}", kReasonedSignedIn, get_datasource, kDsId},
        {"/datasources", "PUT", "/{ds_id}", reasoned_route(kDataSourceManage), update_datasource,
         kDsId},
        {"/datasources", "DELETE", "/{ds_id}", reasoned_route(kDataSourceManage), delete_datasource,
         kDsId},
        {"/datasources", "POST", "/{ds_id}/test", reasoned_route(kDataSourceManage),
         test_datasource, kDsId},
        {"/datasources", "GET", "/{ds_id}/tables", kReasonedSignedIn, list_datasource_tables,
         kDsId},

        {"/datasets", "GET", "", kReasonedSignedIn, list_datasets},
        {"/datasets", "POST", "", reasoned_route(kDatasetManage), create_dataset},
        {"/datasets", "GET", "/{ds_id}", kReasonedSignedIn, get_dataset, kDsId},
        {"/datasets", "PUT", "/{ds_id}", reasoned_route(kDatasetManage), update_dataset, kDsId},
        {"/datasets", "DELETE", "/{ds_id}", reasoned_route(kDatasetManage), delete_dataset, kDsId},
        {"/datasets", "GET", "/{ds_id}/params", kReasonedSignedIn, get_dataset_params, kDsId},
        {"/datasets", "POST", "/{ds_id}/preview", kReasonedSignedIn, preview_dataset, kDsId},
        {"/datasets", "POST", "/{ds_id}/preview_sql", kReasonedSignedIn, preview_dataset_sql,
         kDsId},

        {"/templates", "GET", "", kReasonedSignedIn, list_templates},
        {"/templates", "POST", "/upload", reasoned_route(kTemplateManage), upload_template},
        {"/templates", "GET", "/{tpl_id}", kReasonedSignedIn, get_template, kTplId},
        {"/templates", "PUT", "/{tpl_id}", reasoned_route(kTemplateManage), update_template,
         kTplId},
        {"/templates", "DELETE", "/{tpl_id}", reasoned_route(kTemplateManage), delete_template,
         kTplId},
        {"/templates", "POST", "/{tpl_id}/replace", reasoned_route(kTemplateManage),
         replace_template_file, kTplId},
        {"/templates", "GET", "/{tpl_id}/params", kReasonedSignedIn, get_template_params, kTplId},
        {"/templates", "GET", "/{tpl_id}/download", kReasonedSignedIn, download_template, kTplId},
        {"/templates", "POST", "/{tpl_id}/rescan", reasoned_route(kTemplateManage), rescan_template,
         kTplId},

        {"/reports", "POST", "/run", reasoned_route(kReportRun), run_report},
        {"/reports", "POST", "/run-async", reasoned_route(kReportRun), run_async},
        {"/reports", "GET", "/download/{file_name}", kReasonedSignedIn, download_report},
        {"/reports", "GET", "/logs", kReasonedSignedIn, list_report_logs},
        {"/reports", "GET", "/tasks", kReasonedSignedIn, list_report_tasks},
        {"/reports", "GET", "/tasks/{task_id}", kReasonedSignedIn, get_report_task},
        // The companion app's report routes.
        {"/reports", "GET", "", reasoned_route(), app_list_reports},
        {"/reports", "POST", "/upload", uniform_route(kTemplateManage), app_upload_report},
        {"/reports", "PUT", "/{rid}", uniform_route(kTemplateManage), app_update_report, kRid},
        {"/reports", "DELETE", "/{rid}", uniform_route(kTemplateManage), app_delete_report, kRid},
        {"/reports", "GET", "/{rid}/params", kUniformSignedIn, app_get_report_params, kRid},
        {"/reports", "POST", "/{rid}/execute", kUniformSignedIn, app_execute_report, kRid},

        {"/users", "GET", "", reasoned_route(kUserManage), list_users},
        {"/users", "POST", "", reasoned_route(kUserManage), create_user},
        {"/users", "PUT", "/{user_id}", reasoned_route(kUserManage), update_user, kUserId},
        {"/users", "DELETE", "/{user_id}", reasoned_route(kUserManage), delete_user, kUserId},

        {"/roles", "GET", "/definitions", kReasonedSignedIn, list_permission_definitions},
        {"/roles", "GET", "", reasoned_route(kRoleManage), list_roles},
        {"/roles", "POST", "", reasoned_route(kRoleManage), create_role},
        {"/roles", "PUT", "/{role_id}", reasoned_route(kRoleManage), update_role, kRoleId},
        {"/roles", "DELETE", "/{role_id}", reasoned_route(kRoleManage), delete_role, kRoleId},

        {"/aliases", "GET", "", kReasonedSignedIn, list_aliases},
        {"/aliases", "POST", "", reasoned_route(kTemplateManage), create_alias},
        {"/aliases", "PUT", "/{name}", reasoned_route(kTemplateManage), update_alias},
        {"/aliases", "DELETE", "/{name}", reasoned_route(kTemplateManage), delete_alias},
        {"/aliases", "POST", "/expand", kReasonedSignedIn, expand_aliases},
        {"/aliases", "POST", "/preview", kReasonedSignedIn, preview_alias},

        {"/param-cache", "POST", "", kReasonedSignedIn, save_param_cache},
        {"/param-cache", "GET", "/{template_id}", kReasonedSignedIn, get_param_cache},
        {"/param-cache", "DELETE", "/{template_id}", kReasonedSignedIn, clear_param_cache},

        {"/config", "GET", "/export", reasoned_route(kDataSourceManage), export_config_document},
        // The document is JSON whatever form carries it: a larger body is refused unread.
        {"/config",
         "POST",
         "/import",
         reasoned_route(kDataSourceManage),
         import_config_document,
         {},
         {.json_limit = true}},

        {"/tbn", "POST", "/export", kExportPackage, export_config_package},
        {"/tbn", "POST", "/import", reasoned_route(kDataSourceManage), import_config_package},
        {"/tbn", "POST", "/import/preview", reasoned_route(kDataSourceManage),
         preview_config_package},

        {"/settings", "GET", "", kReasonedSignedIn, list_settings},
        {"/settings", "GET", "/{key}", kReasonedSignedIn, get_setting},
        {"/settings", "PUT", "/{key}", reasoned_route(kUserManage), update_setting},

        {"/i18n", "GET", "/{lang}", kPublicRoute, get_i18n},

        // The companion app's routes directly under "/api".
        {"", "POST", "/login", kPublicRoute, app_login},
        {"", "GET", "/user/profile", reasoned_route(), app_get_profile},
        {"", "PUT", "/user/profile", reasoned_route(), app_update_profile},
        {"", "PUT", "/user/password", reasoned_route(), app_change_password},
        {"", "GET", "/messages", reasoned_route(), list_messages},
        {"", "GET", "/messages/unread_count", reasoned_route(), count_unread_messages},
        {"", "POST", "/messages/send", reasoned_route(), send_message},
        {"", "PUT", "/messages/{msg_id}/read", reasoned_route(), mark_message_read, kMsgId},
        {"", "DELETE", "/messages/{msg_id}", kUniformSignedIn, delete_message, kMsgId},
        {"", "GET", "/report_groups", kUniformSignedIn, list_report_groups},
        {"", "POST", "/report_groups", reasoned_route(kTemplateManage), create_report_group},
        {"", "PUT", "/report_groups/reorder", reasoned_route(kTemplateManage),
         reorder_report_groups},
        {"", "PUT", "/report_groups/{gid}", reasoned_route(kTemplateManage), update_report_group,
         kGid},
        {"", "DELETE", "/report_groups/{gid}", reasoned_route(kTemplateManage), delete_report_group,
         kGid},
        {"", "GET", "/app/reports/download/{file_name}", reasoned_route(), app_download_report},
        {"", "GET", "/icons", reasoned_route(), list_icons},
        {"", "POST", "/icons/upload", reasoned_route(kTemplateManage), upload_icon},
        {"", "GET", "/admin/users", kUniformSuperuserRoute, app_admin_list_users},
        {"", "POST", "/admin/users", kUniformSuperuserRoute, app_admin_create_user},
        {"", "PUT", "/admin/users/{uid}", kUniformSuperuserRoute, app_admin_update_user, kUid},
        {"", "DELETE", "/admin/users/{uid}", kUniformSuperuserRoute, app_admin_delete_user, kUid},
        {"", "PUT", "/admin/users/{uid}/reset_password", kUniformSuperuserRoute,
         app_admin_reset_password, kUid},
        {"", "GET", "/admin/users/{uid}/reports", kUniformSuperuserRoute,
         app_admin_get_user_reports, kUid},
        {"", "PUT", "/admin/users/{uid}/reports", kUniformSuperuserRoute,
         app_admin_set_user_reports, kUid},
        {"", "GET", "/admin/roles", kUniformSuperuserRoute, app_admin_list_roles},
        {"", "GET", "/admin/roles/{rid}", kUniformSuperuserRoute, app_admin_get_role, kRid},
        {"", "POST", "/admin/roles", kUniformSuperuserRoute, app_admin_create_role},
        {"", "PUT", "/admin/roles/{rid}", kUniformSuperuserRoute, app_admin_update_role, kRid},
        {"", "DELETE", "/admin/roles/{rid}", kUniformSuperuserRoute, app_admin_delete_role, kRid},
        {"", "GET", "/admin/roles/{rid}/reports", kUniformSuperuserRoute,
         app_admin_get_role_reports, kRid},
        {"", "PUT", "/admin/roles/{rid}/reports", kUniformSuperuserRoute,
         app_admin_set_role_reports, kRid},
        {"", "GET", "/admin/settings", kUniformSuperuserRoute, app_admin_list_settings},
        {"", "PUT", "/admin/settings/{key}", kUniformSuperuserRoute, app_admin_update_setting},
        {"", "GET", "/admin/data_sources", kReasonedSuperuserRoute, app_admin_list_datasources},
        {"", "POST", "/admin/data_sources", kUniformSuperuserRoute, app_admin_create_datasource},
        {"", "POST", "/admin/data_sources/test_new", kUniformSuperuserRoute,
         app_admin_test_new_datasource},
        {"", "PUT", "/admin/data_sources/{did}", kUniformSuperuserRoute,
         app_admin_update_datasource, kDid},
        {"", "DELETE", "/admin/data_sources/{did}", kUniformSuperuserRoute,
         app_admin_delete_datasource, kDid},
        {"", "POST", "/admin/data_sources/{did}/test", kReasonedSuperuserRoute,
         app_admin_test_datasource, kDid},
        {"", "GET", "/admin/datasets", kUniformSuperuserRoute, app_admin_list_datasets},
        {"", "POST", "/admin/datasets", kUniformSuperuserRoute, app_admin_create_dataset},
        {"", "PUT", "/admin/datasets/{did}", kUniformSuperuserRoute, app_admin_update_dataset,
         kDid},
        {"", "DELETE", "/admin/datasets/{did}", kUniformSuperuserRoute, app_admin_delete_dataset,
         kDid},
        {"", "GET", "/admin/datasets/{did}/params", kUniformSuperuserRoute,
         app_admin_get_dataset_params, kDid},
        {"", "PUT", "/admin/datasets/{did}/params", kUniformSuperuserRoute,
         app_admin_save_dataset_params, kDid},
        {"", "POST", "/admin/datasets/{did}/test_sql", kReasonedSuperuserRoute,
         app_admin_test_dataset_sql, kDid},
        {"", "GET", "/version/latest", kPublicRoute, get_latest_app_version},
        // A package is written to disk as it arrives, never held whole in memory.
        {"",
         "POST",
         "/version/upload",
         kUniformSuperuserRoute,
         upload_app_version,
         {},
         {.to_file = true}},
        {"", "GET", "/version/download/{filename}", kPublicRoute, download_app_package},
        {"", "GET", "/version/list", reasoned_route(), list_app_versions},
    };
}

namespace {

// Below the root, after "/api"; every one a GET and public: the pages sign in from the browser.
std::vector<PageRoute> page_routes(const AppState& state) {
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
    };
}

}  // namespace

void register_api_routes(http::Scope& api, const std::shared_ptr<AppState>& state,
                         std::vector<ApiRoute> routes) {
    std::optional<ApiScope> scope;
    std::string_view prefix;
    for (auto& route : routes) {
        // Consecutive rows share one scope; a new prefix opens the next.
        if (!scope || route.scope != prefix) {
            prefix = route.scope;
            scope.emplace(api.scope(std::string(prefix)), state);
        }
        scope->add(std::string(route.method), route.path, {route.sign_in, route.id},
                   std::move(route.handler), route.body);
    }
}

void configure_routes(http::Router& router, std::shared_ptr<AppState> state) {
    register_api_routes(router.root().scope("/api"), state, api_routes(state));
    for (auto& page : page_routes(*state)) router.root().get(page.path, std::move(page.handler));
}

}  // namespace tbn::api
