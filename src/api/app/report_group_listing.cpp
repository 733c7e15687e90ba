#include "api/app/report_group_listing.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "api/app/app_access.h"
#include "api/responses.h"
#include "store/report_grants.h"
#include "store/report_groups.h"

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

// The visible reports of one group, in name order; `granted` limits them unless it is empty.
Result<Json> group_reports(Db& db, std::int64_t group_id,
                           const std::optional<std::vector<std::int64_t>>& granted) {
    auto rows = store::list_group_reports(db, group_id);
    if (!rows) return std::unexpected(rows.error());
    Json reports = Json::array();
    for (const auto& report : *rows) {
        if (granted && std::find(granted->begin(), granted->end(), report.id) == granted->end()) {
            continue;
        }
        reports.push_back(group_report_item(report));
    }
    return reports;
}

}  // namespace

ApiResult list_report_groups(AppState& state, const AuthUser& caller, PathIds,
                             http::Request& request) {
    const auto flag = request.query("include_empty");
    const bool include_empty = flag && (*flag == "1" || *flag == "true");

    auto db = lock_db(*state.db);
    // Only the grants of the caller's role count; a superuser sees every template.
    auto grants = store::visible_report_ids(db, caller);
    if (!grants) return db_error(grants.error());
    auto groups = store::list_report_groups(db);
    if (!groups) return db_error(groups.error());
    Json answer = Json::array();
    for (const auto& group : *groups) {
        auto reports = group_reports(db, group.id, *grants);
        if (!reports) return db_error(reports.error());
        if (reports->empty() && !include_empty) continue;
        answer.push_back(Json{{"id", group.id},
                              {"name", group.name},
                              {"sort_order", group.sort_order},
                              {"reports", *std::move(reports)}});
    }
    return json_response(answer);
}

}  // namespace tbn::api
