/*
 * Turns two constant tables of method, path, handler and body rule into registrations on an
 * `ApiScope`. `register_routes` walks a table from top to bottom, and where a path names one of
 * the integer parameters it wraps the handler with `with_int_param` before adding it. The two
 * public functions differ only in the table they pass. A new route needs just a new row, unless it
 * brings a new integer placeholder, which must also go into `kIntParams`.
 */
#include "api/velkapp_api.h"

#include <span>
#include <string>

#include "api/app/admin_data_source_changes.h"
#include "api/app/admin_data_sources.h"
#include "api/app/admin_datasets.h"
#include "api/app/admin_roles.h"
#include "api/app/admin_settings.h"
#include "api/app/admin_users.h"
#include "api/app/app_access.h"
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
#include "api/record_access.h"

namespace tbn::api {
namespace {

// One row of a route table. It holds only literals, a plain function pointer and a body rule, so
// the tables can be constexpr; the `ApiHandler` is made from the pointer at registration.
struct AppRoute {
    const char* method;
    const char* path;
    // These handlers receive neither the signed-in user nor path ids as arguments, unlike those in
    // users_api.cpp.
    ApiResult (*handler)(AppState&, http::Request&);
    // Defaulted so that a row may stop after its handler; only a route with special needs for its
    // body spells the rule out.
    http::BodyRule body{};
};

// Matched in this order: "/report_groups/reorder" must come before "/report_groups/{gid}".
constexpr AppRoute kAppRoutes[] = {
    {"POST", "/login", app_login},
    {"GET", "/user/profile", app_get_profile},
    {"PUT", "/user/profile", app_update_profile},
    {"PUT", "/user/password", app_change_password},
    {"GET", "/messages", list_messages},
    {"GET", "/messages/unread_count", count_unread_messages},
    {"POST", "/messages/send", send_message},
    {"PUT", "/messages/{msg_id}/read", mark_message_read},
    {"DELETE", "/messages/{msg_id}", delete_message},
    {"GET", "/report_groups", list_report_groups},
    {"POST", "/report_groups", create_report_group},
    {"PUT", "/report_groups/reorder", reorder_report_groups},
    {"PUT", "/report_groups/{gid}", update_report_group},
    {"DELETE", "/report_groups/{gid}", delete_report_group},
    {"GET", "/app/reports/download/{file_name}", app_download_report},
    {"GET", "/icons", list_icons},
    {"POST", "/icons/upload", upload_icon},
    {"GET", "/admin/users", app_admin_list_users},
    {"POST", "/admin/users", app_admin_create_user},
    {"PUT", "/admin/users/{uid}", app_admin_update_user},
    {"DELETE", "/admin/users/{uid}", app_admin_delete_user},
    {"PUT", "/admin/users/{uid}/reset_password", app_admin_reset_password},
    {"GET", "/admin/users/{uid}/reports", app_admin_get_user_reports},
    {"PUT", "/admin/users/{uid}/reports", app_admin_set_user_reports},
    {"GET", "/admin/roles", app_admin_list_roles},
    {"GET", "/admin/roles/{rid}", app_admin_get_role},
    {"POST", "/admin/roles", app_admin_create_role},
    {"PUT", "/admin/roles/{rid}", app_admin_update_role},
    {"DELETE", "/admin/roles/{rid}", app_admin_delete_role},
    {"GET", "/admin/roles/{rid}/reports", app_admin_get_role_reports},
    {"PUT", "/admin/roles/{rid}/reports", app_admin_set_role_reports},
    {"GET", "/admin/settings", app_admin_list_settings},
    {"PUT", "/admin/settings/{key}", app_admin_update_setting},
    {"GET", "/admin/data_sources", app_admin_list_datasources},
    {"POST", "/admin/data_sources", app_admin_create_datasource},
    {"POST", "/admin/data_sources/test_new", app_admin_test_new_datasource},
    {"PUT", "/admin/data_sources/{did}", app_admin_update_datasource},
    {"DELETE", "/admin/data_sources/{did}", app_admin_delete_datasource},
    {"POST", "/admin/data_sources/{did}/test", app_admin_test_datasource},
    {"GET", "/admin/datasets", app_admin_list_datasets},
    {"POST", "/admin/datasets", app_admin_create_dataset},
    {"PUT", "/admin/datasets/{did}", app_admin_update_dataset},
    {"DELETE", "/admin/datasets/{did}", app_admin_delete_dataset},
    {"GET", "/admin/datasets/{did}/params", app_admin_get_dataset_params},
    {"PUT", "/admin/datasets/{did}/params", app_admin_save_dataset_params},
    {"POST", "/admin/datasets/{did}/test_sql", app_admin_test_dataset_sql},
    {"GET", "/version/latest", get_latest_app_version},
    // A package is written to disk as it arrives, never held whole in memory.
    {"POST", "/version/upload", upload_app_version, {.to_file = true}},
    {"GET", "/version/download/{filename}", download_app_package},
    {"GET", "/version/list", list_app_versions},
};

// Relative to "/api/reports"; "" is the scope's own path.
constexpr AppRoute kAppReportRoutes[] = {
    {"GET", "", app_list_reports},
    {"POST", "/upload", app_upload_report},
    {"PUT", "/{rid}", app_update_report},
    {"DELETE", "/{rid}", app_delete_report},
    {"GET", "/{rid}/params", app_get_report_params},
    {"POST", "/{rid}/execute", app_execute_report},
};

// Placeholders whose routes get the `with_int_param` wrapper. Others, such as `{key}`,
// `{file_name}` and `{filename}`, are not listed, so their handlers are registered unwrapped. The
// list serves both tables: `{rid}` follows "/admin/roles" in one and "/api/reports" in the other.
constexpr std::string_view kIntParams[] = {"msg_id", "gid", "uid", "rid", "did"};

// The integer parameter a path names, if any.
std::string_view int_param_of(std::string_view path) {
    // The first listed name found is returned and the search ends, which is enough as long as no
    // path holds two of these placeholders.
    for (auto name : kIntParams) {
        // The braces belong to the search, so the same letters inside a literal segment do not
        // match. "/admin/users/{uid}/reports" gives "uid", while "/report_groups/reorder" and
        // "/version/download/{filename}" give none.
        if (path.find("{" + std::string(name) + "}") != std::string_view::npos) return name;
    }
    return {};
}

void register_routes(ApiScope& scope, std::span<const AppRoute> routes) {
    // Keeps the table's order, which the tables rely on wherever a literal segment and a
    // placeholder compete for the same path.
    for (const auto& route : routes) {
        ApiHandler handler = route.handler;
        // The name views static text, so it stays valid however long the wrapped handler lives. An
        // empty name means no integer placeholder, and the handler is added as it is.
        if (const auto name = int_param_of(route.path); !name.empty()) {
            handler = with_int_param(name, std::move(handler));
        }
        scope.add(route.method, route.path, std::move(handler), route.body);
    }
}

}  // namespace

void configure_app_routes(ApiScope& scope) { register_routes(scope, kAppRoutes); }

// Paths here are relative to the reports scope, so "/{rid}/params" ends up as
// "/api/reports/{rid}/params".
void configure_app_report_routes(ApiScope& scope) { register_routes(scope, kAppReportRoutes); }

}  // namespace tbn::api
