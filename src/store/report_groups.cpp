/*
 * Keeps report groups in display order and lists the templates filed under one. A template points
 * to its group through `group_id`, with 0 for no group, so deleting a group also has to touch
 * `report_templates`. Deleting and reordering take several statements and run in a transaction,
 * while the other changes are one statement.
 */
#include "store/report_groups.h"

#include "store/rows.h"

namespace tbn::store {

Result<std::vector<ReportGroupRecord>> list_report_groups(Db& db) {
    return query_rows<ReportGroupRecord>(
        db,
        "SELECT id,name,COALESCE(sort_order,0) FROM report_groups "
        "ORDER BY COALESCE(sort_order,0), id",
        [](const Statement& row) {
            return ReportGroupRecord{row.int64(0), row.text(1), row.int64(2)};
        });
}

Result<std::vector<GroupReportRecord>> list_group_reports(Db& db, std::int64_t group_id) {
    auto statement = prepare_bound(
        db,
        "SELECT id,name,COALESCE(app_name,''),COALESCE(app_icon,''),COALESCE(description,'') "
        "FROM report_templates WHERE group_id=?1 ORDER BY name",
        {group_id});
    if (!statement) return std::unexpected(statement.error());
    return collect_rows<GroupReportRecord>(*statement, [](const Statement& row) {
        return GroupReportRecord{row.int64(0), row.text(1), row.text(2), row.text(3), row.text(4)};
    });
}

Result<> insert_report_group(Db& db, const std::string& name, std::int64_t sort_order) {
    auto inserted =
        db.execute("INSERT INTO report_groups(name,sort_order) VALUES (?1,?2)", {name, sort_order});
    if (!inserted) return std::unexpected(inserted.error());
    return {};
}

Result<std::int64_t> update_report_group_row(Db& db, std::int64_t id, const std::string& name,
                                             std::int64_t sort_order) {
    // Arguments bind by number, so `id` comes first in the list though ?1 stands last in the SQL.
    // A result of 0 means no group has this id.
    return db.execute("UPDATE report_groups SET name=?2, sort_order=?3 WHERE id=?1",
                      {id, name, sort_order});
}

Result<std::int64_t> delete_report_group_row(Db& db, std::int64_t id) {
    Transaction transaction(db);
    if (auto begun = transaction.begun(); !begun) return std::unexpected(begun.error());
    auto deleted = db.execute("DELETE FROM report_groups WHERE id=?1", {id});
    // With no such group there is nothing to ungroup, so the 0 goes back to the caller and the
    // transaction ends without a commit.
    if (!deleted || *deleted == 0) return deleted;
    if (auto ungrouped =
            db.execute("UPDATE report_templates SET group_id=0 WHERE group_id=?1", {id});
        !ungrouped) {
        return ungrouped;
    }
    if (auto committed = transaction.commit(); !committed) {
        return std::unexpected(committed.error());
    }
    // The count is that of deleted groups, not of the templates moved to group 0.
    return deleted;
}

Result<> reorder_report_group_rows(Db& db, const std::vector<std::optional<std::int64_t>>& ids) {
    Transaction transaction(db);
    if (auto begun = transaction.begun(); !begun) return begun;
    for (std::size_t position = 0; position < ids.size(); ++position) {
        // The position still advances past an empty slot: {7, none, 4} gives group 7 position 0
        // and group 4 position 2. An id without a row changes nothing and is no failure; an id
        // listed twice ends with its later position.
        if (!ids[position]) continue;
        if (auto updated = db.execute("UPDATE report_groups SET sort_order=?2 WHERE id=?1",
                                      {*ids[position], static_cast<std::int64_t>(position)});
            !updated) {
            return std::unexpected(updated.error());
        }
    }
    return transaction.commit();
}

}  // namespace tbn::store
