/*
 * Reads and writes the rows of uploaded app packages. Both the full list and the latest version go
 * through read_versions, so they share one column order, one sort and one type check. An upload's
 * row changes are separate calls: the insert gives the new id, app_versions_other_than takes that
 * id as the one to keep, and delete_app_version removes a row by id. Nothing here opens a
 * transaction around them or touches the package files.
 */
#include "store/app_versions.h"

#include <string_view>

#include "store/rows.h"

namespace tbn::store {
namespace {

constexpr std::string_view kVersionsByCode =
    "SELECT id,version_code,version_name,COALESCE(changelog,''),apk_filename,"
    "COALESCE(file_size,0),COALESCE(created_at,'') FROM app_versions "
    "ORDER BY version_code DESC";

// The list, cut short by `limit_clause` (" LIMIT n" or nothing).
Result<std::vector<AppVersionRecord>> read_versions(Db& db, std::string_view limit_clause) {
    // The two types cover the leading columns, id and version_code. The clause is joined into the
    // SQL as text, so it must stay a constant of this file and not carry a caller's input.
    return query_typed_rows<AppVersionRecord>(
        db, std::string(kVersionsByCode) + std::string(limit_clause),
        {SQLITE_INTEGER, SQLITE_INTEGER}, [](const Statement& row) {
            // The positions follow the select list of kVersionsByCode; change both together.
            return AppVersionRecord{.id = row.int64(0),
                                    .version_code = row.int64(1),
                                    .version_name = row.text(2),
                                    .changelog = row.text(3),
                                    .apk_filename = row.text(4),
                                    .file_size = row.int64(5),
                                    .created_at = row.text(6)};
        });
}

}  // namespace

Result<std::vector<AppVersionRecord>> list_app_versions(Db& db) {
    return read_versions(db, "");
}

Result<std::optional<AppVersionRecord>> load_latest_app_version(Db& db) {
    // The limit applies after the descending sort, so the one row read has the highest code.
    auto versions = read_versions(db, " LIMIT 1");
    if (!versions) return std::unexpected(versions.error());
    if (versions->empty()) return std::nullopt;
    return std::move(versions->front());
}

Result<std::int64_t> insert_app_version(Db& db, const NewAppVersion& version) {
    // Names neither id nor created_at, which leaves both to the table's own definition.
    return insert_row(
        db,
        "INSERT INTO app_versions(version_code,version_name,changelog,apk_filename,file_size) "
        "VALUES (?1,?2,?3,?4,?5)",
        {version.version_code, version.version_name, version.changelog, version.apk_filename,
         version.file_size});
}

Result<std::vector<StoredPackage>> app_versions_other_than(Db& db, std::int64_t keep_id) {
    auto statement =
        prepare_bound(db, "SELECT id,apk_filename FROM app_versions WHERE id != ?1", {keep_id});
    if (!statement) return std::unexpected(statement.error());
    return collect_rows<StoredPackage>(*statement, [](const Statement& row) {
        return StoredPackage{row.int64(0), row.text(1)};
    });
}

Result<> delete_app_version(Db& db, std::int64_t id) {
    return run_statement(db, "DELETE FROM app_versions WHERE id=?1", {id});
}

}  // namespace tbn::store
