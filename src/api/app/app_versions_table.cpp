/*
 * Runs the reads, the insert and the delete on `app_versions`, handing a database failure back as
 * the error of the `Result`. The read of the other versions pairs with the delete: ids and file
 * names are collected first, so a caller can then remove rows one by one.
 */
#include "api/app/app_versions_table.h"

#include "api/record_statements.h"
#include "store/rows.h"

namespace tbn::api {
namespace {

Result<Json> app_version_item(const Statement& row) {
    // SQLite does not hold a column to its declared type, so id and version_code are checked
    // before they are read as integers.
    if (auto types = expect_column_types(row, {SQLITE_INTEGER, SQLITE_INTEGER}); !types) {
        return std::unexpected(types.error());
    }
    return Json{{"id", row.int64(0)},
                {"version_code", row.int64(1)},
                {"version_name", row.text(2)},
                {"changelog", row.text(3)},
                {"apk_filename", row.text(4)},
                {"file_size", row.int64(5)},
                {"created_at", row.text(6)}};
}

}  // namespace

Result<Json> query_app_version_list(Db& db) {
    // The column order here is the index order `app_version_item` reads by; a column put in the
    // middle shifts the later indexes.
    auto statement = db.prepare(
        "SELECT id,version_code,version_name,COALESCE(changelog,''),apk_filename,"
        "COALESCE(file_size,0),COALESCE(created_at,'') FROM app_versions "
        "ORDER BY version_code DESC");
    if (!statement) return std::unexpected(statement.error());
    return rows_to_json_array(*statement, app_version_item);
}

Result<std::int64_t> insert_app_version(Db& db, const AppVersionRow& row) {
    auto inserted = db.execute(
        "INSERT INTO app_versions(version_code,version_name,changelog,apk_filename,file_size) "
        "VALUES (?1,?2,?3,?4,?5)",
        {row.version_code, row.version_name, row.changelog, row.apk_filename, row.file_size});
    if (!inserted) return std::unexpected(inserted.error());
    // SQLite keeps this value per connection, so no other insert on `db` may come between.
    return db.last_insert_id();
}

Result<std::vector<StoredPackage>> app_versions_other_than(Db& db, std::int64_t keep_id) {
    auto statement = prepare_bound(db, "SELECT id,apk_filename FROM app_versions WHERE id != ?1",
                                   {keep_id});
    if (!statement) return std::unexpected(statement.error());
    std::vector<StoredPackage> rows;
    while (true) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return rows;
        rows.push_back({statement->int64(0), statement->text(1)});
    }
}

Result<> delete_app_version(Db& db, std::int64_t id) {
    // An id without a row deletes nothing and still counts as success.
    auto deleted = db.execute("DELETE FROM app_versions WHERE id=?1", {id});
    if (!deleted) return std::unexpected(deleted.error());
    return {};
}

}  // namespace tbn::api
