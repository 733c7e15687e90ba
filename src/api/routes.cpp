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

// One route below "/api": the sub-scope it belongs to, the method, the path within the scope
// ("" is the scope's own path), the handler with its wrapper, and how it takes its body.
struct ApiRoute {
    std::string_view scope;
    std::string_view method;
    std::string_view path;
    ApiHandler handler;
    http::BodyRule body{};
};

struct PageRoute {
    std::string_view path;
    http::Handler handler;
};

// Matched in this order, scope by scope: a scope that takes a path answers 404 when none of its
// routes fits, so the app's report routes sit in "/reports" after the browser's, and
// "/report_groups/reorder" comes before "/report_groups/{gid}".
std::vector<ApiRoute> api_routes(const std::shared_ptr<AppState>& state) {
    const auto run_async = [state](AppState&, http::Request& request) {
        return run_report_async(state, request);
    };
    return {
        {"/auth", "POST", "/login", login},
        {"/auth", "POST", "/register", register_user},
        {"/auth", "GET", "/me", get_current_user},
        {"/auth", "GET", "/profile", get_profile},
        {"/auth", "PUT", "/profile", update_profile},
        {"/auth", "POST", "/change-password", change_password},
        {"/auth", "POST", "/verify", verify_auth},

        {"/datasources", "GET", "/types", list_datasource_types},
        {"/datasources", "GET", "", list_datasources},
        {"/datasources", "POST", "", create_datasource},
        {"/datasources", "GET", "/{ds_id}", with_record_id(get_datasource)},
        {"/datasources", "PUT", "/{ds_id}", with_record_id(update_datasource)},
        {"/datasources", "DELETE", "/{ds_id}", with_record_id(delete_datasource)},
        {"/datasources", "POST", "/{ds_id}/test", with_record_id(test_datasource)},
        {"/datasources", "GET", "/{ds_id}/tables", with_record_id(list_datasource_tables)},

        {"/datasets", "GET", "", list_datasets},
        {"/datasets", "POST", "", create_dataset},
        {"/datasets", "GET", "/{ds_id}", with_record_id(get_dataset)},
        {"/datasets", "PUT", "/{ds_id}", with_record_id(update_dataset)},
        {"/datasets", "DELETE", "/{ds_id}", with_record_id(delete_dataset)},
        {"/datasets", "GET", "/{ds_id}/params", with_record_id(get_dataset_params)},
        {"/datasets", "POST", "/{ds_id}/preview", with_record_id(preview_dataset)},
        {"/datasets", "POST", "/{ds_id}/preview_sql", with_record_id(preview_dataset_sql)},

        {"/templates", "GET", "", list_templates},
        {"/templates", "POST", "/upload", upload_template},
        {"/templates", "GET", "/{tpl_id}", get_template},
        {"/templates", "PUT", "/{tpl_id}", update_template},
        {"/templates", "DELETE", "/{tpl_id}", delete_template},
        {"/templates", "POST", "/{tpl_id}/replace", replace_template_file},
        {"/templates", "GET", "/{tpl_id}/params", get_template_params},
        {"/templates", "GET", "/{tpl_id}/download", download_template},
        {"/templates", "POST", "/{tpl_id}/rescan", rescan_template},

        {"/reports", "POST", "/run", run_report},
        {"/reports", "POST", "/run-async", run_async},
        {"/reports", "GET", "/download/{file_name}", download_report},
        {"/reports", "GET", "/logs", list_report_logs},
        {"/reports", "GET", "/tasks", list_report_tasks},
        {"/reports", "GET", "/tasks/{task_id}", get_report_task},
        // The companion app's report routes.
        {"/reports", "GET", "", app_list_reports},
        {"/reports", "POST", "/upload", app_upload_report},
        {"/reports", "PUT", "/{rid}", with_int_param("rid", app_update_report)},
        {"/reports", "DELETE", "/{rid}", with_int_param("rid", app_delete_report)},
        {"/reports", "GET", "/{rid}/params", with_int_param("rid", app_get_report_params)},
        {"/reports", "POST", "/{rid}/execute", with_int_param("rid", app_execute_report)},

        {"/users", "GET", "", list_users},
        {"/users", "POST", "", create_user},
        {"/users", "PUT", "/{user_id}", update_user},
        {"/users", "DELETE", "/{user_id}", delete_user},

        {"/roles", "GET", "/definitions", list_permission_definitions},
        {"/roles", "GET", "", list_roles},
        {"/roles", "POST", "", create_role},
        {"/roles", "PUT", "/{role_id}", update_role},
        {"/roles", "DELETE", "/{role_id}", delete_role},

        {"/aliases", "GET", "", list_aliases},
        {"/aliases", "POST", "", create_alias},
        {"/aliases", "PUT", "/{name}", update_alias},
        {"/aliases", "DELETE", "/{name}", delete_alias},
        {"/aliases", "POST", "/expand", expand_aliases},
        {"/aliases", "POST", "/preview", preview_alias},

        {"/param-cache", "POST", "", save_param_cache},
        {"/param-cache", "GET", "/{template_id}", get_param_cache},
        {"/param-cache", "DELETE", "/{template_id}", clear_param_cache},

        {"/config", "GET", "/export", export_config_document},
        // The document is JSON whatever form carries it: a larger body is refused unread.
        {"/config", "POST", "/import", import_config_document, {.json_limit = true}},

        {"/tbn", "POST", "/export", export_config_package},
        {"/tbn", "POST", "/import", import_config_package},
        {"/tbn", "POST", "/import/preview", preview_config_package},

        {"/settings", "GET", "", list_settings},
        {"/settings", "GET", "/{key}", get_setting},
        {"/settings", "PUT", "/{key}", update_setting},

        {"/i18n", "GET", "/{lang}", get_i18n},

        // The companion app's routes directly under "/api".
        {"", "POST", "/login", app_login},
        {"", "GET", "/user/profile", app_get_profile},
        {"", "PUT", "/user/profile", app_update_profile},
        {"", "PUT", "/user/password", app_change_password},
        {"", "GET", "/messages", list_messages},
        {"", "GET", "/messages/unread_count", count_unread_messages},
        {"", "POST", "/messages/send", send_message},
        {"", "PUT", "/messages/{msg_id}/read", with_int_param("msg_id", mark_message_read)},
        {"", "DELETE", "/messages/{msg_id}", with_int_param("msg_id", delete_message)},
        {"", "GET", "/report_groups", list_report_groups},
        {"", "POST", "/report_groups", create_report_group},
        {"", "PUT", "/report_groups/reorder", reorder_report_groups},
        {"", "PUT", "/report_groups/{gid}", with_int_param("gid", update_report_group)},
        {"", "DELETE", "/report_groups/{gid}", with_int_param("gid", delete_report_group)},
        {"", "GET", "/app/reports/download/{file_name}", app_download_report},
        {"", "GET", "/icons", list_icons},
        {"", "POST", "/icons/upload", upload_icon},
        {"", "GET", "/admin/users", app_admin_list_users},
        {"", "POST", "/admin/users", app_admin_create_user},
        {"", "PUT", "/admin/users/{uid}", with_int_param("uid", app_admin_update_user)},
        {"", "DELETE", "/admin/users/{uid}", with_int_param("uid", app_admin_delete_user)},
        {"", "PUT", "/admin/users/{uid}/reset_password",
         with_int_param("uid", app_admin_reset_password)},
        {"", "GET", "/admin/users/{uid}/reports",
         with_int_param("uid", app_admin_get_user_reports)},
        {"", "PUT", "/admin/users/{uid}/reports",
         with_int_param("uid", app_admin_set_user_reports)},
        {"", "GET", "/admin/roles", app_admin_list_roles},
        {"", "GET", "/admin/roles/{rid}", with_int_param("rid", app_admin_get_role)},
        {"", "POST", "/admin/roles", app_admin_create_role},
        {"", "PUT", "/admin/roles/{rid}", with_int_param("rid", app_admin_update_role)},
        {"", "DELETE", "/admin/roles/{rid}", with_int_param("rid", app_admin_delete_role)},
        {"", "GET", "/admin/roles/{rid}/reports",
         with_int_param("rid", app_admin_get_role_reports)},
        {"", "PUT", "/admin/roles/{rid}/reports",
         with_int_param("rid", app_admin_set_role_reports)},
        {"", "GET", "/admin/settings", app_admin_list_settings},
        {"", "PUT", "/admin/settings/{key}", app_admin_update_setting},
        {"", "GET", "/admin/data_sources", app_admin_list_datasources},
        {"", "POST", "/admin/data_sources", app_admin_create_datasource},
        {"", "POST", "/admin/data_sources/test_new", app_admin_test_new_datasource},
        {"", "PUT", "/admin/data_sources/{did}",
         with_int_param("did", app_admin_update_datasource)},
        {"", "DELETE", "/admin/data_sources/{did}",
         with_int_param("did", app_admin_delete_datasource)},
        {"", "POST", "/admin/data_sources/{did}/test",
         with_int_param("did", app_admin_test_datasource)},
        {"", "GET", "/admin/datasets", app_admin_list_datasets},
        {"", "POST", "/admin/datasets", app_admin_create_dataset},
        {"", "PUT", "/admin/datasets/{did}", with_int_param("did", app_admin_update_dataset)},
        {"", "DELETE", "/admin/datasets/{did}", with_int_param("did", app_admin_delete_dataset)},
        {"", "GET", "/admin/datasets/{did}/params",
         with_int_param("did", app_admin_get_dataset_params)},
        {"", "PUT", "/admin/datasets/{did}/params",
         with_int_param("did", app_admin_save_dataset_params)},
        {"", "POST", "/admin/datasets/{did}/test_sql",
         with_int_param("did", app_admin_test_dataset_sql)},
        {"", "GET", "/version/latest", get_latest_app_version},
        // A package is written to disk as it arrives, never held whole in memory.
        {"", "POST", "/version/upload", upload_app_version, {.to_file = true}},
        {"", "GET", "/version/download/{filename}", download_app_package},
        {"", "GET", "/version/list", list_app_versions},
    };
}

// Below the root, after "/api"; every one a GET.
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

void configure_routes(http::Router& router, std::shared_ptr<AppState> state) {
    http::Scope& api = router.root().scope("/api");
    std::optional<ApiScope> scope;
    std::string_view prefix;
    for (auto& route : api_routes(state)) {
        // Consecutive rows share one scope; a new prefix opens the next.
        if (!scope || route.scope != prefix) {
            prefix = route.scope;
            scope.emplace(api.scope(std::string(prefix)), state);
        }
        scope->add(std::string(route.method), route.path, std::move(route.handler), route.body);
    }
    for (auto& page : page_routes(*state)) router.root().get(page.path, std::move(page.handler));
}

}  // namespace tbn::api
