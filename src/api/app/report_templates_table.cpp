/*
 * Looks up, inserts, changes and deletes rows of report_templates, and counts the rows that share
 * a workbook. An update writes only the columns that are to change, and a deletion removes the
 * report's grants in the same transaction. The count lets a caller learn whether another report
 * still uses a file.
 */
#include "api/app/report_templates_table.h"

#include "store/report_grants.h"
#include "api/record_statements.h"
#include "store/rows.h"

namespace tbn::api {

Result<bool> report_template_exists(Db& db, std::int64_t id) {
    auto found = query_scalar_int(db, "SELECT id FROM report_templates WHERE id=?1", id);
    if (!found) return std::unexpected(found.error());
    // No row is a plain false; only a failed query is an error.
    return found->has_value();
}

std::optional<std::string> query_report_file_path(Db& db, std::int64_t id) {
    return db.query_text("SELECT file_path FROM report_templates WHERE id=?1", {id});
}

Result<std::int64_t> insert_app_report(Db& db, const AppReportDraft& draft) {
    auto inserted = db.execute(
        "INSERT INTO report_templates(name,file_name,file_path,description,group_id,dataset_ids,"
        "markers_json,app_name,app_icon,owner_id) VALUES (?1,?2,?3,?4,?5,'[]',?6,?7,?8,?9)",
        {draft.name, draft.file_name, draft.file_path, draft.description, draft.group_id,
         draft.markers_json, draft.app_name, draft.app_icon, draft.owner_id});
    if (!inserted) return std::unexpected(inserted.error());
    // The id belongs to the connection's latest insert, so no other insert may come between the
    // two calls.
    return db.last_insert_id();
}

Result<> update_app_report(Db& db, std::int64_t id, const AppReportChanges& changes) {
    UpdateStatement update;
    // The name is assigned without condition, so at least one column is set when the result of
    // finish is dereferenced below.
    update.assign("name", changes.name);
    const std::pair<std::string_view, const std::optional<std::string>*> texts[] = {
        {"app_name", &changes.app_name},
        {"app_icon", &changes.app_icon},
        {"description", &changes.description},
        {"dataset_ids", &changes.dataset_ids}};
    for (const auto& [column, value] : texts) {
        // A given but empty text is written and clears the column; only an unset optional leaves
        // it alone.
        if (*value) update.assign(column, **value);
    }
    if (changes.group_id) update.assign("group_id", *changes.group_id);
    const auto sql = update.finish("report_templates", id);
    auto updated = db.execute(*sql, update.args);
    // The row count is dropped, so an unknown id also ends in success.
    if (!updated) return std::unexpected(updated.error());
    return {};
}

Result<> delete_app_report(Db& db, std::int64_t id) {
    Transaction transaction(db);
    if (auto begun = transaction.begun(); !begun) return begun;
    // Grants go first and under the same transaction, so none is left naming a deleted report.
    if (auto grants = store::delete_report_grants(db, id); !grants) return grants;
    if (auto removed = db.execute("DELETE FROM report_templates WHERE id=?1", {id}); !removed) {
        return std::unexpected(removed.error());
    }
    return transaction.commit();
}

Result<std::int64_t> count_other_reports_with_file(Db& db, std::int64_t id,
                                                   const std::string& path) {
    return query_single_int(
        db, "SELECT COUNT(*) FROM report_templates WHERE file_path=?1 AND id!=?2", {path, id});
}

}  // namespace tbn::api
