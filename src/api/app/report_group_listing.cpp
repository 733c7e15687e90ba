#include "api/app/report_group_listing.h"

#include "api/app/app_access.h"
#include "api/responses.h"
#include "service/report_groups.h"

namespace tbn::api {
namespace {

Json group_report_item(const store::GroupReportRecord& report) {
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

}  // namespace

ApiResult list_report_groups(AppState& state, const store::AuthUser& caller, PathIds,
                             http::Request& request) {
    const auto flag = request.query("include_empty");
    const bool include_empty = flag && (*flag == "1" || *flag == "true");
    auto groups = from_service(service::visible_report_groups(*state.db, caller, include_empty));
    if (!groups) return std::unexpected(groups.error());
    Json answer = Json::array();
    for (const auto& visible : *groups) {
        Json reports = Json::array();
        for (const auto& report : visible.reports) reports.push_back(group_report_item(report));
        answer.push_back(Json{{"id", visible.group.id},
                              {"name", visible.group.name},
                              {"sort_order", visible.group.sort_order},
                              {"reports", std::move(reports)}});
    }
    return json_response(answer);
}

}  // namespace tbn::api
