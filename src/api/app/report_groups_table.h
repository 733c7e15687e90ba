// The statements of the `report_groups` table. Stateless; every function needs the
// configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"

namespace tbn::api {

Result<> insert_report_group(Db& db, const std::string& name, std::int64_t sort_order);
// Both columns are written; gives the number of rows changed.
Result<std::int64_t> update_report_group_row(Db& db, std::int64_t id, const std::string& name,
                                             std::int64_t sort_order);
// The group and the ungrouping of its templates, both or neither; gives the groups deleted.
Result<std::int64_t> delete_report_group_row(Db& db, std::int64_t id);
// Group ids[i] gets position i; an empty slot keeps its position. All or nothing.
Result<> reorder_report_group_rows(Db& db, const std::vector<std::optional<std::int64_t>>& ids);

}  // namespace tbn::api
