#include "api/app/report_group_listing.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "api/app/app_access.h"
#include "api/app/role_reports_table.h"
#include "api/responses.h"

namespace tbn::api {
namespace {

constexpr const char* kGroupsSql =
    "SELECT id,name,COALESCE(sort_order,0) FROM report_groups ORDER BY COALESCE(sort_order,0), id";
constexpr const char* kGroupReportsSql =
    "SELECT id,name,COALESCE(app_name,''),COALESCE(app_icon,''),COALESCE(description,'') "
    "FROM report_templates WHERE group_id=?1 ORDER BY name";

Json group_report_item(const Statement& row) {
    auto app_name = row.text(2);
    if (app_name.empty()) app_name = row.text(1);
    const auto icon = row.text(3);
    return Json{{"id", row.int64(0)},       {"name", row.text(1)},
                {"app_name", app_name},     {"app_icon", icon},
                {"icon", icon},             {"dataset_id", nullptr},
                {"description", row.text(4)}, {"sort_order", 0}};
}

// The visible reports of one group, in name order; `granted` limits them unless it is empty.
Result<Json> group_reports(Db& db, std::int64_t group_id,
                           const std::optional<std::vector<std::int64_t>>& granted) {
    auto statement = db.prepare(kGroupReportsSql);
    if (!statement) return std::unexpected(statement.error());
    statement->bind(1, group_id);
    Json reports = Json::array();
    while (true) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return reports;
        const auto id = statement->int64(0);
        if (granted && std::find(granted->begin(), granted->end(), id) == granted->end()) continue;
        reports.push_back(group_report_item(*statement));
    }
}

}  // namespace

ApiResult list_report_groups(AppState& state, http::Request& request) {
    const auto flag = request.query("include_empty");
    const bool include_empty = flag && (*flag == "1" || *flag == "true");
    auto user = app_caller(state, request);
    if (!user) return std::unexpected(user.error());

    auto db = lock_db(*state.db);
    // Only the grants of the caller's role count; a superuser sees every template.
    auto grants = visible_report_ids(*db, *user);
    if (!grants) return db_error(grants.error());
    const auto& granted = *grants;
    auto groups = db->prepare(kGroupsSql);
    if (!groups) return db_error(groups.error());
    Json answer = Json::array();
    while (true) {
        auto row = groups->step();
        if (!row) return db_error(row.error());
        if (!*row) break;
        auto reports = group_reports(*db, groups->int64(0), granted);
        if (!reports) return db_error(reports.error());
        if (reports->empty() && !include_empty) continue;
        answer.push_back(Json{{"id", groups->int64(0)},
                              {"name", groups->text(1)},
                              {"sort_order", groups->int64(2)},
                              {"reports", *std::move(reports)}});
    }
    return json_response(answer);
}

}  // namespace tbn::api
