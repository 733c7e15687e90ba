/*
 * Builds the grouped report list for one caller and passes changes of groups on to the store. The
 * listing first gets the ids the caller may see, then walks the groups and filters the reports of
 * each by those ids. Update and deletion share one step that reads a changed-row count of zero as
 * a missing group, while creation and reordering fail only when the store does.
 */
#include "service/report_groups.h"

#include <algorithm>

#include "store/report_grants.h"

namespace tbn::service {
namespace {

constexpr std::string_view kReportGroupNotFound = "Group not found";

// A change of one group by id: none changed means there is no such group.
Result<> changed_one_group(const Result<std::int64_t>& changed) {
    if (!changed) return database_failure(changed.error());
    if (*changed == 0) return fail(ErrorKind::NotFound, std::string(kReportGroupNotFound));
    return {};
}

// REQUIRES: the lock is held. `granted` limits the reports unless it is none.
Result<std::vector<store::GroupReportRecord>> granted_group_reports(
    store::Db& db, std::int64_t group_id, const std::optional<std::vector<std::int64_t>>& granted) {
    auto rows = store::list_group_reports(db, group_id);
    if (!rows) return database_failure(rows.error());
    // No value means no limit, which is not the same as an empty list: with an empty list every
    // report is erased. With {4, 9} granted, a group holding 4, 5 and 9 keeps 4 and 9.
    if (granted) {
        std::erase_if(*rows, [&](const store::GroupReportRecord& report) {
            return std::find(granted->begin(), granted->end(), report.id) == granted->end();
        });
    }
    return *std::move(rows);
}

}  // namespace

Result<std::vector<VisibleReportGroup>> visible_report_groups(store::SharedDb& shared,
                                                              const store::AuthUser& caller,
                                                              bool include_empty) {
    // Held over all the queries below, so that the ids, the groups and their reports are not
    // changed in between by another user of the lock.
    auto db = store::lock_db(shared);
    // Only the grants of the caller's role count; a superuser sees every template.
    auto granted = store::visible_report_ids(db, caller);
    if (!granted) return database_failure(granted.error());
    auto groups = store::list_report_groups(db);
    if (!groups) return database_failure(groups.error());
    std::vector<VisibleReportGroup> visible;
    for (auto& group : *groups) {
        auto reports = granted_group_reports(db, group.id, *granted);
        if (!reports) return std::unexpected(reports.error());
        // A group whose reports were all filtered out is treated like one that has no reports at
        // all. The group is moved into the result only after this test and after its id has been
        // used for the query.
        if (reports->empty() && !include_empty) continue;
        visible.push_back({std::move(group), *std::move(reports)});
    }
    return visible;
}

Result<> create_report_group(store::SharedDb& shared, const ReportGroupInput& input) {
    auto db = store::lock_db(shared);
    if (auto inserted = store::insert_report_group(db, input.name, input.sort_order); !inserted) {
        return database_failure(inserted.error());
    }
    return {};
}

Result<> update_report_group(store::SharedDb& shared, std::int64_t id,
                             const ReportGroupInput& input) {
    auto db = store::lock_db(shared);
    return changed_one_group(store::update_report_group_row(db, id, input.name, input.sort_order));
}

Result<> delete_report_group(store::SharedDb& shared, std::int64_t id) {
    auto db = store::lock_db(shared);
    return changed_one_group(store::delete_report_group_row(db, id));
}

Result<> reorder_report_groups(store::SharedDb& shared,
                               const std::vector<std::optional<std::int64_t>>& ids) {
    auto db = store::lock_db(shared);
    if (auto reordered = store::reorder_report_group_rows(db, ids); !reordered) {
        return database_failure(reordered.error());
    }
    return {};
}

}  // namespace tbn::service
