/*
 * Answers the grouped report list as nested JSON: groups outside, their reports inside. The
 * service decides what the caller may see, and the two item functions only shape its records.
 */
#include "api/app/report_group_listing.h"

#include "api/app/app_access.h"
#include "api/json_array.h"
#include "api/responses.h"
#include "service/report_groups.h"

namespace tbn::api {
namespace {

Json group_report_item(const store::GroupReportRecord& report) {
    // An empty app_name falls back to the report's name, so the app_name member is blank only when
    // both are.
    const auto& app_name = report.app_name.empty() ? report.name : report.app_name;
    return Json{{"id", report.id},
                {"name", report.name},
                {"app_name", app_name},
                {"app_icon", report.app_icon},
                {"icon", report.app_icon},
                {"dataset_id", nullptr},
                {"description", report.description},
                {"sort_order", 0}};
}

Json visible_group_item(const service::VisibleReportGroup& visible) {
    return Json{{"id", visible.group.id},
                {"name", visible.group.name},
                {"sort_order", visible.group.sort_order},
                {"reports", json_array(visible.reports, group_report_item)}};
}

}  // namespace

ApiResult list_report_groups(AppState& state, const store::AuthUser& caller, PathIds,
                             http::Request& request) {
    const auto flag = request.query("include_empty");
    // Only the exact texts "1" and "true" ask for empty groups; "TRUE", "yes" or a missing
    // parameter count as no.
    const bool include_empty = flag && (*flag == "1" || *flag == "true");
    return json_array_response(service::visible_report_groups(*state.db, caller, include_empty),
                               visible_group_item);
}

}  // namespace tbn::api
