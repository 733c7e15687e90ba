// The `report_groups` table: the groups in display order with the templates filed under each,
// and the group changes. Stateless; every function needs the configuration-database lock held
// by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"

namespace tbn::store {

struct ReportGroupRecord {
    std::int64_t id = 0;
    std::string name;
    std::int64_t sort_order = 0;  // also when stored NULL
};
// Every group by sort order (NULL as 0), then id.
Result<std::vector<ReportGroupRecord>> list_report_groups(Db& db);

// A template as the group listing shows it; NULL texts read as "".
struct GroupReportRecord {
    std::int64_t id = 0;
    std::string name, app_name, app_icon, description;
};
// The templates of one group, in name order.
Result<std::vector<GroupReportRecord>> list_group_reports(Db& db, std::int64_t group_id);

Result<> insert_report_group(Db& db, const std::string& name, std::int64_t sort_order);
// Both columns are written; gives the number of rows changed.
Result<std::int64_t> update_report_group_row(Db& db, std::int64_t id, const std::string& name,
                                             std::int64_t sort_order);
// The group and the ungrouping of its templates, both or neither; gives the groups deleted.
Result<std::int64_t> delete_report_group_row(Db& db, std::int64_t id);
// Group ids[i] gets position i; an empty slot keeps its position. All or nothing.
Result<> reorder_report_group_rows(Db& db, const std::vector<std::optional<std::int64_t>>& ids);

}  // namespace tbn::store
