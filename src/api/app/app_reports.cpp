#include "api/app/app_reports.h"

#include <algorithm>

#include "api/app/app_access.h"
#include "store/report_grants.h"
#include "api/record_statements.h"
#include "api/report_outputs.h"
#include "engine/report_generator.h"
#include "store/rows.h"

namespace tbn::api {
namespace {

// A NULL text column reads as its default, so one bad row never breaks the list.
constexpr std::string_view kReportListSql =
    "SELECT t.id,COALESCE(t.group_id,0),t.name,COALESCE(t.app_icon,''),"
    "COALESCE(t.description,''),COALESCE(t.app_name,''),COALESCE(t.dataset_ids,'[]'),"
    "COALESCE(g.name,'') FROM report_templates t LEFT JOIN report_groups g ON g.id=t.group_id "
    "ORDER BY t.group_id, t.name";

Result<Json> app_report_item(const Statement& row) {
    if (auto types = expect_column_types(row, {SQLITE_INTEGER, SQLITE_INTEGER, SQLITE_TEXT});
        !types) {
        return std::unexpected(types.error());
    }
    const auto dataset_ids = engine::parse_dataset_ids(row.text(6));
    const auto icon = row.text(3);
    return Json{{"id", row.int64(0)},
                {"group_id", row.int64(1)},
                {"name", row.text(2)},
                {"icon", icon},
                {"dataset_id", dataset_ids.empty() ? Json(nullptr) : Json(dataset_ids.front())},
                {"description", row.text(4)},
                {"sort_order", 0},
                {"app_name", row.text(5)},
                {"app_icon", icon},
                {"group_name", row.text(7)},
                {"dataset_name", ""}};
}

}  // namespace

ApiResult app_list_reports(AppState& state, http::Request& request) {
    auto user = authenticated_app_user(state, request);
    if (!user) return std::unexpected(user.error());
    auto db = lock_db(*state.db);
    // The grants of the caller's role decide what is listed; a superuser sees every template.
    auto grants = store::visible_report_ids(*db, *user);
    if (!grants) return db_error(grants.error());
    const auto& granted = *grants;
    auto statement = db->prepare(kReportListSql);
    if (!statement) return db_error(statement.error());
    auto reports = rows_to_json_array(*statement, app_report_item);
    if (!reports) return db_error(reports.error());
    if (!granted) return json_response(*reports);
    Json visible = Json::array();
    for (auto& report : *reports) {
        const auto id = report["id"].get<std::int64_t>();
        if (std::find(granted->begin(), granted->end(), id) != granted->end()) {
            visible.push_back(std::move(report));
        }
    }
    return json_response(visible);
}

// The browser's download: the same folder, and only the runner's own outputs.
ApiResult app_download_report(AppState& state, http::Request& request) {
    return download_report(state, request);
}

}  // namespace tbn::api
