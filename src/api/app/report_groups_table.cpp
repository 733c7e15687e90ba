/*
 * Writes the report_groups table and, when a group is deleted, the templates that pointed to it.
 * Insertion and update are single statements; deletion and reordering touch several rows and run
 * in a transaction each.
 */
#include "api/app/report_groups_table.h"

#include "api/record_statements.h"

namespace tbn::api {

Result<> insert_report_group(Db& db, const std::string& name, std::int64_t sort_order) {
    auto inserted =
        db.execute("INSERT INTO report_groups(name,sort_order) VALUES (?1,?2)", {name, sort_order});
    if (!inserted) return std::unexpected(inserted.error());
    return {};
}

Result<std::int64_t> update_report_group_row(Db& db, std::int64_t id, const std::string& name,
                                             std::int64_t sort_order) {
    return db.execute("UPDATE report_groups SET name=?2, sort_order=?3 WHERE id=?1",
                      {id, name, sort_order});
}

Result<std::int64_t> delete_report_group_row(Db& db, std::int64_t id) {
    Transaction transaction(db);
    if (auto begun = transaction.begun(); !begun) return std::unexpected(begun.error());
    auto deleted = db.execute("DELETE FROM report_groups WHERE id=?1", {id});
    // Both a failure and a count of 0 leave here before the commit. An unknown id thus reaches the
    // caller as 0, and no template is touched.
    if (!deleted || *deleted == 0) return deleted;
    // Templates of the deleted group move to group_id 0, or they would name a group that no longer
    // exists.
    if (auto ungrouped =
            db.execute("UPDATE report_templates SET group_id=0 WHERE group_id=?1", {id});
        !ungrouped) {
        return ungrouped;
    }
    if (auto committed = transaction.commit(); !committed) {
        return std::unexpected(committed.error());
    }
    return deleted;
}

Result<> reorder_report_group_rows(Db& db, const std::vector<std::optional<std::int64_t>>& ids) {
    Transaction transaction(db);
    if (auto begun = transaction.begun(); !begun) return begun;
    for (std::size_t position = 0; position < ids.size(); ++position) {
        // Skipping a slot still uses up its position: {7, empty, 3} gives group 7 position 0 and
        // group 3 position 2.
        if (!ids[position]) continue;
        if (auto updated = db.execute("UPDATE report_groups SET sort_order=?2 WHERE id=?1",
                                      {*ids[position], static_cast<std::int64_t>(position)});
            !updated) {
            return std::unexpected(updated.error());
        }
    }
    return transaction.commit();
}

}  // namespace tbn::api
