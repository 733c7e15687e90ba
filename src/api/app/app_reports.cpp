/*
 * Gives the app its flat list of reports and passes downloads on to the browser's handler. The
 * caller goes to the service with the list request, so the selection of reports is made there, and
 * this code only shapes each row.
 */
#include "api/app/app_reports.h"

#include "api/app/app_access.h"
#include "api/json_array.h"
#include "api/record_statements.h"
#include "api/report_outputs.h"
#include "api/service_errors.h"
#include "service/templates.h"

namespace tbn::api {
namespace {

Json app_report_item(const store::AppReportRow& row) {
    // A report may list several datasets, but the item has room for one: the first, or null when
    // there is none.
    const auto dataset_id = service::first_listed_dataset(row);
    // The app's icon fills both `icon` and `app_icon`. `sort_order` and `dataset_name` are
    // constants, not values read from the row.
    return Json{{"id", row.id},
                {"group_id", row.group_id},
                {"name", row.name},
                {"icon", row.app_icon},
                {"dataset_id", dataset_id ? Json(*dataset_id) : Json(nullptr)},
                {"description", row.description},
                {"sort_order", 0},
                {"app_name", row.app_name},
                {"app_icon", row.app_icon},
                {"group_name", row.group_name},
                {"dataset_name", ""}};
}

}  // namespace

ApiResult app_list_reports(AppState& state, const store::AuthUser& caller, PathIds,
                           http::Request&) {
    return json_array_response(service::app_reports_for(*state.db, caller), app_report_item);
}

// The browser's download: the same folder, and only the runner's own outputs.
ApiResult app_download_report(AppState& state, const store::AuthUser& caller, PathIds ids,
                              http::Request& request) {
    return download_report(state, caller, ids, request);
}

}  // namespace tbn::api
