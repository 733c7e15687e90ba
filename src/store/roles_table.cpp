/*
 * Reads and changes roles for two audiences that want different shapes. The browser's reads share
 * one SELECT and one row mapper and get parsed permissions; the app's reads check the stored
 * column types and pass the permissions on as JSON text. The existence and count queries let a
 * caller look at what refers to a role before it changes or deletes one.
 */
#include "store/roles_table.h"

#include "store/record_update.h"
#include "store/rows.h"
#include "store/users.h"

namespace tbn::store {
namespace {

// The column order must match the indexes in `role_from_row`. The trailing blank lets callers
// append their WHERE or ORDER BY directly.
constexpr std::string_view kRoleSelect =
    "SELECT id,name,COALESCE(display_name,name),COALESCE(description,''),"
    "COALESCE(permissions,'[]'),is_system FROM roles ";

RoleRecord role_from_row(const Statement& row) {
    return RoleRecord{.id = row.int64(0),
                      .name = row.text(1),
                      .display_name = row.text(2),
                      .description = row.text(3),
                      .permissions = parse_permissions(row.text(4)),
                      .is_system = row.int64(5) != 0};
}

}  // namespace

Result<RoleRecord> load_role(Db& db, std::int64_t id) {
    auto statement = prepare_bound(db, std::string(kRoleSelect) + "WHERE id=?1", {id});
    if (!statement) return std::unexpected(statement.error());
    // A missing role comes back here as the NotFound error, unlike `load_app_role_detail`, which
    // gives none.
    if (auto row = step_first_row(*statement); !row) return std::unexpected(row.error());
    return role_from_row(*statement);
}

Result<std::vector<RoleRecord>> list_roles(Db& db) {
    return query_rows<RoleRecord>(db, std::string(kRoleSelect) + "ORDER BY id", role_from_row);
}

Result<bool> role_name_taken(Db& db, const std::string& name) {
    // COUNT yields a row even when nothing matches, so an unused name reads as 0 and gives false
    // rather than the no-rows error.
    return any_row(db, "SELECT COUNT(*) FROM roles WHERE name=?1", {name});
}

Result<bool> role_exists(Db& db, std::int64_t id) {
    return any_row(db, "SELECT COUNT(*) FROM roles WHERE id=?1", {id});
}

Result<std::int64_t> count_role_users(Db& db, std::int64_t role_id) {
    return query_single_int(db, "SELECT COUNT(*) FROM users WHERE role_id=?1", {role_id});
}

Result<std::int64_t> count_role_report_grants(Db& db, std::int64_t role_id) {
    return query_single_int(db, "SELECT COUNT(*) FROM role_reports WHERE role_id=?1", {role_id});
}

Result<std::int64_t> role_id_by_name(Db& db, const std::string& name) {
    return query_single_int(db, "SELECT id FROM roles WHERE name=?1", {name});
}

Result<std::int64_t> lowest_role_id(Db& db) {
    // An empty table yields no row and so fails with NotFound.
    return query_single_int(db, "SELECT id FROM roles ORDER BY id LIMIT 1");
}

RowOutcome<AppRoleDetail> load_app_role_detail(Db& db, std::int64_t id) {
    auto statement =
        prepare_bound(db,
                      "SELECT name,COALESCE(display_name,''),COALESCE(description,''),is_system,"
                      "COALESCE(permissions,'[]') FROM roles WHERE id=?1",
                      {id});
    if (!statement) return std::unexpected(statement.error());
    // `is_system` is selected without COALESCE, so a role whose flag is NULL fails this check. The
    // texts with a COALESCE pass when NULL, as they arrive as "" or "[]".
    auto row = step_to_checked_row(
        *statement, {SQLITE_TEXT, SQLITE_TEXT, SQLITE_TEXT, SQLITE_INTEGER, SQLITE_TEXT});
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    // The fields are filled by position, in the order of the SELECT and of the struct. An empty
    // display name stays "" here, where `load_role` would put the name for a NULL.
    return AppRoleDetail{statement->text(0), statement->text(1), statement->text(2),
                         statement->int64(3), statement->text(4)};
}

Result<std::vector<AppRoleListing>> list_app_roles(Db& db) {
    // The user count comes from a subquery per role, so a role without users is still listed, with
    // 0. The type check covers the first two columns, id and name; the rest are read unchecked.
    return query_typed_rows<AppRoleListing>(
        db,
        "SELECT r.id,r.name,COALESCE(r.display_name,''),COALESCE(r.description,''),r.is_system,"
        "COALESCE(r.permissions,'[]'),(SELECT COUNT(*) FROM users u WHERE u.role_id=r.id) FROM "
        "roles r ORDER BY r.id",
        {SQLITE_INTEGER, SQLITE_TEXT}, [](const Statement& row) {
            return AppRoleListing{.id = row.int64(0),
                                  .name = row.text(1),
                                  .display_name = row.text(2),
                                  .description = row.text(3),
                                  .is_system = row.int64(4) != 0,
                                  .permissions = row.text(5),
                                  .user_count = row.int64(6)};
        });
}

Result<std::optional<std::int64_t>> role_system_flag(Db& db, std::int64_t id) {
    // COALESCE is needed because the integer read refuses NULL. With it, none can mean just one
    // thing: there is no such role.
    return query_optional_int(db, "SELECT COALESCE(is_system,0) FROM roles WHERE id=?1", {id});
}

Result<std::int64_t> insert_role(Db& db, const NewRole& role) {
    // The flag is a fixed 0 in the SQL, so a built-in role cannot be created through here.
    return insert_row(db,
                      "INSERT INTO roles(name,display_name,description,permissions,is_system) "
                      "VALUES (?1,?2,?3,?4,0)",
                      {role.name, role.display_name, role.description, role.permissions});
}

Result<> update_role(Db& db, std::int64_t id, const RoleChanges& changes) {
    UpdateStatement update;
    // An unset field leaves its column alone, while a set one holding NULL clears it. The name and
    // the system flag are not among the changes, so an update cannot alter them.
    if (changes.display_name) update.assign("display_name", *changes.display_name);
    if (changes.description) update.assign("description", *changes.description);
    if (changes.permissions) update.assign("permissions", *changes.permissions);
    return run_update(db, "roles", id, std::move(update));
}

Result<> delete_role(Db& db, std::int64_t id) {
    // Touches the `roles` row alone and succeeds even if the id matches nothing, since the row
    // count is dropped.
    return run_statement(db, "DELETE FROM roles WHERE id=?1", {id});
}

Result<> delete_role_with_grants(Db& db, std::int64_t id) {
    // Both statements take the role id as ?1, so one argument list serves them. The grants go
    // first, so no grant is left naming a deleted role.
    return execute_in_transaction(
        db, {"DELETE FROM role_reports WHERE role_id=?1", "DELETE FROM roles WHERE id=?1"}, {id});
}

}  // namespace tbn::store
