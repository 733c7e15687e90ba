// The companion app's statements of the `report_templates` table: whether a report exists, the
// app's insert and partial update of a report, and its deletion with its grants. Stateless;
// every function needs the configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/db.h"

namespace tbn::api {

Result<bool> report_template_exists(Db& db, std::int64_t id);
// The stored workbook path; none for no row or a failure.
std::optional<std::string> query_report_file_path(Db& db, std::int64_t id);

struct AppReportDraft {
    std::string name, file_name, file_path, description;
    std::int64_t group_id = 0;
    std::string markers_json = "[]";
    std::string app_name, app_icon;
    std::int64_t owner_id = 0;
};
// Gives the new row's id.
Result<std::int64_t> insert_app_report(Db& db, const AppReportDraft& draft);

// An update names the name always; every other field only when it is to change.
struct AppReportChanges {
    std::string name;
    std::optional<std::string> app_name, app_icon, description, dataset_ids;
    std::optional<std::int64_t> group_id;
};
Result<> update_app_report(Db& db, std::int64_t id, const AppReportChanges& changes);

// The grants of the report, then its row, all or nothing.
Result<> delete_app_report(Db& db, std::int64_t id);

// Other rows than `id` whose `file_path` is `path`.
Result<std::int64_t> count_other_reports_with_file(Db& db, std::int64_t id,
                                                   const std::string& path);

}  // namespace tbn::api
