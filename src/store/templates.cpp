/*
 * Maps rows of `report_templates` to plain structs and writes them back. Readers prepare a
 * statement, step it and convert the columns, working out the template kind from the two stored
 * file names instead of reading it from a column. Writers go through the shared update and
 * transaction helpers. Markers belong to the file they came from, so a file change stores both
 * together. The last function also looks at the disk, to repair stored paths.
 */
#include "store/templates.h"

#include <algorithm>

#include "store/record_owners.h"
#include "store/rows.h"

namespace tbn::store {
// Columns without COALESCE must hold a value of the expected type, so a NULL name or path fails
// the load. A NULL owner reads as -1, which keeps it apart from the 0 that new rows get by
// default.
Result<TemplateRecord> load_template_record(Db& db, std::int64_t id) {
    auto statement = prepare_bound(
        db,
        "SELECT id,name,file_name,file_path,COALESCE(dataset_ids,'[]'),COALESCE(app_name,''),"
        "COALESCE(owner_id,-1) FROM report_templates WHERE id=?1",
        {id});
    if (!statement) return std::unexpected(statement.error());
    if (auto row = step_first_row(*statement); !row) return std::unexpected(row.error());
    const Statement& row = *statement;
    if (auto typed =
            expect_column_types(row, {SQLITE_INTEGER, SQLITE_TEXT, SQLITE_TEXT, SQLITE_TEXT,
                                      SQLITE_TEXT, SQLITE_TEXT, SQLITE_INTEGER});
        !typed) {
        return std::unexpected(typed.error());
    }
    auto dataset_ids = row.text(4);
    auto file_name = row.text(2);
    auto file_path = row.text(3);
    // Worked out before the two strings are moved into the record below.
    const auto kind = stored_template_kind(file_name, file_path);
    return TemplateRecord{.id = row.int64(0),
                          .name = row.text(1),
                          .file_name = std::move(file_name),
                          .file_path = std::move(file_path),
                          .dataset_ids = dataset_ids.empty() ? "[]" : dataset_ids,
                          .app_name = row.text(5),
                          .owner_id = row.int64(6),
                          .kind = kind};
}

Result<bool> report_template_exists(Db& db, std::int64_t id) {
    return record_exists(db, OwnedRecord::Template, id);
}

Result<TemplateFile> find_template_file(Db& db, std::int64_t id) {
    auto statement = prepare_bound(
        db, "SELECT name,file_name,file_path FROM report_templates WHERE id=?1", {id});
    if (!statement) return std::unexpected(statement.error());
    if (auto row = step_first_row(*statement); !row) return std::unexpected(row.error());
    auto file_name = statement->text(1);
    auto file_path = statement->text(2);
    const auto kind = stored_template_kind(file_name, file_path);
    return TemplateFile{statement->text(0), std::move(file_name), std::move(file_path), kind};
}

// Stepping directly, instead of through `step_first_row`, lets a missing row come back as an empty
// optional and not as an error.
Result<std::optional<std::string>> template_file_path(Db& db, std::int64_t id) {
    auto statement = prepare_bound(db, "SELECT file_path FROM report_templates WHERE id=?1", {id});
    if (!statement) return std::unexpected(statement.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    return statement->optional_text(0);
}

// A NULL owner reads as 0 here, not as the -1 of `load_template_record`.
Result<std::vector<TemplateDatasetUse>> list_template_dataset_uses(Db& db) {
    return query_rows<TemplateDatasetUse>(
        db,
        "SELECT id,COALESCE(file_path,''),COALESCE(dataset_ids,'[]'),COALESCE(owner_id,0),"
        "COALESCE(file_name,'') FROM report_templates ORDER BY id",
        [](const Statement& row) -> Result<TemplateDatasetUse> {
            auto file_path = row.text(1);
            const auto kind = stored_template_kind(row.text(4), file_path);
            return TemplateDatasetUse{.id = row.int64(0),
                                      .file_path = std::move(file_path),
                                      .kind = kind,
                                      .dataset_ids = row.text(2),
                                      .owner_id = row.int64(3)};
        });
}

// The LEFT JOIN keeps templates whose group is 0 or no longer exists, with an empty group name.
// Only the first three columns are type-checked. Sorting uses the raw `group_id`, so NULL groups
// come before 0 although both are returned as 0.
Result<std::vector<AppReportRow>> list_app_report_rows(Db& db) {
    return query_typed_rows<AppReportRow>(
        db,
        "SELECT t.id,COALESCE(t.group_id,0),t.name,COALESCE(t.app_icon,''),"
        "COALESCE(t.description,''),COALESCE(t.app_name,''),COALESCE(t.dataset_ids,'[]'),"
        "COALESCE(g.name,'') FROM report_templates t LEFT JOIN report_groups g ON "
        "g.id=t.group_id ORDER BY t.group_id, t.name",
        {SQLITE_INTEGER, SQLITE_INTEGER, SQLITE_TEXT}, [](const Statement& row) {
            return AppReportRow{.id = row.int64(0),
                                .group_id = row.int64(1),
                                .name = row.text(2),
                                .app_icon = row.text(3),
                                .description = row.text(4),
                                .app_name = row.text(5),
                                .dataset_ids = row.text(6),
                                .group_name = row.text(7)};
        });
}

Result<std::int64_t> insert_template(Db& db, const NewTemplate& draft) {
    return insert_row(
        db,
        "INSERT INTO report_templates(name,file_name,file_path,description,group_id,dataset_ids,"
        "markers_json,app_name,app_icon,owner_id) VALUES (?1,?2,?3,?4,?5,'[]',?6,?7,?8,?9)",
        {draft.name, draft.file_name, draft.file_path, draft.description, draft.group_id,
         draft.markers_json, draft.app_name, draft.app_icon, draft.owner_id});
}

Result<> update_template(Db& db, std::int64_t id, UpdateStatement changes) {
    return run_update(db, "report_templates", id, std::move(changes));
}

// An empty optional leaves its column untouched, while an optional holding "" clears it. The name
// is assigned unconditionally, so the UPDATE always has at least one column to set.
Result<> update_app_report(Db& db, std::int64_t id, const AppReportChanges& changes) {
    UpdateStatement update;
    update.assign("name", changes.name);
    const std::pair<std::string_view, const std::optional<std::string>*> texts[] = {
        {"app_name", &changes.app_name},
        {"app_icon", &changes.app_icon},
        {"description", &changes.description},
        {"dataset_ids", &changes.dataset_ids}};
    for (const auto& [column, value] : texts) {
        if (*value) update.assign(column, **value);
    }
    if (changes.group_id) update.assign("group_id", *changes.group_id);
    return update_template(db, id, std::move(update));
}

// One statement changes all three columns, so a row never pairs a new file with the markers of the
// old one.
Result<> set_template_file(Db& db, std::int64_t id, std::string_view file_name,
                           std::string_view file_path, std::string_view markers_json) {
    return run_statement(
        db, "UPDATE report_templates SET file_name=?2, file_path=?3, markers_json=?4 WHERE id=?1",
        {id, std::string(file_name), std::string(file_path), std::string(markers_json)});
}

Result<> set_template_markers(Db& db, std::int64_t id, std::string_view markers_json) {
    return run_statement(db, "UPDATE report_templates SET markers_json=?2 WHERE id=?1",
                         {id, std::string(markers_json)});
}

// Counts grant rows, not people: one role grant and two user grants give 3, however many users
// hold the role.
Result<std::int64_t> count_template_grants(Db& db, std::int64_t id) {
    return query_single_int(db,
                            "SELECT (SELECT COUNT(*) FROM role_reports WHERE report_id=?1) + "
                            "(SELECT COUNT(*) FROM user_reports WHERE report_id=?1)",
                            {id});
}

// Compares the stored text exactly, so the same file written with other separators is not counted.
Result<std::int64_t> count_other_reports_with_file(Db& db, std::int64_t id,
                                                   const std::string& path) {
    return query_single_int(
        db, "SELECT COUNT(*) FROM report_templates WHERE file_path=?1 AND id!=?2", {path, id});
}

// Turns backslashes into slashes, then compares the tail, including the slash before the name. For
// "a.xlsx" the last 7 characters must be "/a.xlsx", so "x/a.xlsx" matches and "x/ba.xlsx" does
// not. The first test covers a path stored as a bare file name.
Result<bool> template_file_name_named(Db& db, std::string_view name) {
    auto found = query_single_int(db,
                                  "SELECT count(*) FROM report_templates WHERE file_path=?1 OR "
                                  "substr(replace(file_path,'\\','/'),-length(?1)-1)='/'||?1",
                                  {std::string(name)});
    if (!found) return std::unexpected(found.error());
    return *found > 0;
}

// Grants go first because they reference the template without a cascade; with foreign keys
// enforced, deleting the row first would fail.
Result<> delete_template(Db& db, std::int64_t id) {
    return execute_in_transaction(
        db,
        {"DELETE FROM role_reports WHERE report_id=?1",
         "DELETE FROM user_reports WHERE report_id=?1", "DELETE FROM report_templates WHERE id=?1"},
        {id});
}

// Collects the rows to change in a first pass and updates them afterwards, so the table is not
// modified while it is being scanned.
Result<std::int64_t> follow_templates_folder(Db& db, const std::filesystem::path& templates) {
    auto statement = db.prepare("SELECT id,file_path FROM report_templates ORDER BY id");
    if (!statement) return std::unexpected(statement.error());
    std::vector<std::pair<std::int64_t, std::string>> moved;
    while (true) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        if (statement->type(1) != SQLITE_TEXT) continue;
        std::string stored = statement->text(1);
        std::ranges::replace(stored, '\\', '/');
        const auto cut = stored.rfind('/');
        if (cut == std::string::npos) continue;
        const std::string folder = stored.substr(0, cut), name = stored.substr(cut + 1);
        if (name.empty() || name == "." || name == ".." ||
            !(folder.ends_with("/uploads/templates") || folder == "uploads/templates"))
            continue;
        std::error_code ec;
        const std::filesystem::path current = templates / name;
        // Tests the path as stored. If the file is still there, or the check itself fails, the row
        // is left alone; it moves only when the old file is known to be gone and the new one
        // exists.
        if (std::filesystem::exists(statement->text(1), ec) || ec) continue;
        if (!std::filesystem::is_regular_file(current, ec)) continue;
        moved.emplace_back(statement->int64(0), current.string());
    }
    // Each row is its own statement, and the first failure ends the loop with that error.
    for (const auto& [id, path] : moved)
        if (auto done = run_statement(db, "UPDATE report_templates SET file_path=?2 WHERE id=?1",
                                      {id, path});
            !done)
            return std::unexpected(done.error());
    return static_cast<std::int64_t>(moved.size());
}

}  // namespace tbn::store
