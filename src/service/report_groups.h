// The report groups: the grouped list of the reports a caller may see, and the groups' creation,
// renaming, reordering and deletion. Thread-safe; each call takes the database lock itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"
#include "store/report_groups.h"
#include "store/users.h"

namespace tbn::service {

// A group with the templates of it that the caller may see, in name order.
struct VisibleReportGroup {
    store::ReportGroupRecord group;
    std::vector<store::GroupReportRecord> reports;
};

// Every group in display order with the reports the caller's role is granted (a superuser's
// every one); a group with none of them only when `include_empty`.
Result<std::vector<VisibleReportGroup>> visible_report_groups(store::SharedDb& shared,
                                                              const store::AuthUser& caller,
                                                              bool include_empty);

// What a create or an update writes: both columns, always.
struct ReportGroupInput {
    std::string name;
    std::int64_t sort_order = 0;
};

Result<> create_report_group(store::SharedDb& shared, const ReportGroupInput& input);
// NotFound "Group not found" when no group has the id.
Result<> update_report_group(store::SharedDb& shared, std::int64_t id,
                             const ReportGroupInput& input);
// The group goes and its templates become ungrouped. NotFound "Group not found".
Result<> delete_report_group(store::SharedDb& shared, std::int64_t id);
// Group ids[i] gets position i; an empty slot keeps its position and an id no group has is passed
// over. All or nothing.
Result<> reorder_report_groups(store::SharedDb& shared,
                               const std::vector<std::optional<std::int64_t>>& ids);

}  // namespace tbn::service
