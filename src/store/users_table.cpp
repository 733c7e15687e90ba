/*
 * Runs the SQL of user administration on `users`, joined to `roles` for role names and to
 * `user_reports` for grants, and turns the rows into the header's structs. The SQL written here
 * takes callers' values as bound parameters, and a failed statement comes back as the error of the
 * Result. The guard counts and the changes are separate calls: nothing in a delete or an update
 * asks a guard, so a caller asks first and keeps the lock until the change is done, or the count
 * may be stale.
 */
#include "store/users_table.h"

#include "store/record_update.h"
#include "store/rows.h"

namespace tbn::store {

Result<std::optional<UserRow>> find_user_row(Db& db, std::int64_t id) {
    auto statement = prepare_bound(
        db, "SELECT username,role_id,is_active,is_superuser FROM users WHERE id=?1", {id});
    if (!statement) return std::unexpected(statement.error());
    auto row = statement->step();
    // Two layers: an error means the step failed, false means it ran and found no row. Merging the
    // tests would report a database failure as a missing user.
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    // The numbers are positions in the SELECT list above, so a column added there in the middle
    // shifts them all.
    return UserRow{statement->text(0), statement->int64(1), statement->int64(2) != 0,
                   statement->int64(3) != 0};
}

Result<bool> username_taken(Db& db, const std::string& username) {
    // COUNT(*) yields one row even when nothing matches, so the answer lies in the number and not
    // in the presence of a row.
    return any_row(db, "SELECT COUNT(*) FROM users WHERE username=?1", {username});
}

Result<std::vector<AuthUser>> list_users(Db& db) {
    // The LEFT JOIN keeps a user whose role row is missing; an inner join would drop that account
    // from the list.
    return query_rows<AuthUser>(
        db,
        "SELECT u.id,u.username,u.display_name,u.role_id,COALESCE(r.display_name,''),u.is_active,"
        "u.is_superuser FROM users u LEFT JOIN roles r ON r.id=u.role_id ORDER BY u.id",
        [](const Statement& row) -> Result<AuthUser> {
            // The role name is column 4, between role_id and is_active: the indices follow the
            // SELECT and not the order of the members.
            return AuthUser{.id = row.int64(0),
                            .username = row.text(1),
                            .display_name = row.text(2),
                            .password_hash = {},
                            .role_id = row.int64(3),
                            .is_active = row.int64(5) != 0,
                            .is_superuser = row.int64(6) != 0,
                            .role_name = row.text(4),
                            .permissions = {}};
        });
}

Result<std::vector<AppUserListing>> list_app_users(Db& db) {
    return query_typed_rows<AppUserListing>(
        db,
        "SELECT u.id,u.username,COALESCE(u.display_name,''),u.is_superuser,u.role_id,"
        "COALESCE(r.display_name,r.name,''),u.created_at FROM users u LEFT JOIN roles r ON "
        "r.id=u.role_id ORDER BY u.id",
        {SQLITE_INTEGER, SQLITE_TEXT}, [](const Statement& row) {
            return AppUserListing{.id = row.int64(0),
                                  .username = row.text(1),
                                  .display_name = row.text(2),
                                  .is_superuser = row.int64(3),
                                  .role_id = row.int64(4),
                                  .role_name = row.text(5),
                                  .created_at = row.text(6)};
        });
}

Result<bool> is_admin_role(Db& db, std::int64_t role_id) {
    // Both conditions must hold for one row, so an id without a role gives false and not an error.
    return any_row(db, "SELECT COUNT(*) FROM roles WHERE id=?1 AND name='admin'", {role_id});
}

Result<std::int64_t> count_other_active_admins(Db& db, std::int64_t user_id) {
    // The inner join drops users without a role. With active admins 1 and 2 and inactive admin 3,
    // asking for user 1 gives 1; were 2 inactive as well, it would give 0, and user 1 would be the
    // last.
    return query_single_int(db,
                            "SELECT COUNT(*) FROM users u JOIN roles r ON r.id=u.role_id WHERE "
                            "u.is_active=1 AND u.id<>?1 AND r.name='admin'",
                            {user_id});
}

Result<std::int64_t> count_other_active_superusers(Db& db, std::int64_t user_id) {
    // Looks at the flag alone and not at the role, so this count and the one of active admins can
    // differ.
    return query_single_int(
        db, "SELECT COUNT(*) FROM users WHERE is_active=1 AND is_superuser=1 AND id<>?1",
        {user_id});
}

Result<std::int64_t> count_user_report_grants(Db& db, std::int64_t user_id) {
    return query_single_int(db, "SELECT COUNT(*) FROM user_reports WHERE user_id=?1", {user_id});
}

Result<std::int64_t> insert_user(Db& db, const NewUser& user) {
    return insert_row(db,
                      "INSERT INTO users(username,display_name,password_hash,role_id,is_active,"
                      "is_superuser) VALUES (?1,?2,?3,?4,?5,?6)",
                      {user.username, user.display_name, user.password_hash, user.role_id,
                       std::int64_t{user.is_active}, std::int64_t{user.is_superuser}});
}

Result<std::int64_t> count_users(Db& db) {
    return query_single_int(db, "SELECT COUNT(*) FROM users");
}

Result<> set_display_name(Db& db, std::int64_t id, const std::string& display_name) {
    return run_statement(db, "UPDATE users SET display_name=?1 WHERE id=?2", {display_name, id});
}

Result<bool> set_password_hash(Db& db, std::int64_t id, const std::string& password_hash) {
    auto updated = db.execute("UPDATE users SET password_hash=?1 WHERE id=?2", {password_hash, id});
    if (!updated) return std::unexpected(updated.error());
    // SQLite counts a matched row as changed even when the value is the same, so setting the same
    // hash again still gives true.
    return *updated > 0;
}

Result<> update_user(Db& db, std::int64_t id, const UserChanges& changes) {
    UpdateStatement update;
    // An optional that holds an empty text is set and is written; one without a value leaves its
    // column alone.
    if (changes.display_name) update.assign("display_name", *changes.display_name);
    if (changes.password_hash) update.assign("password_hash", *changes.password_hash);
    if (changes.role_id) update.assign("role_id", *changes.role_id);
    // The star reads the flag itself. Testing the optional instead would ask whether it is set,
    // and a requested false would be stored as 1.
    if (changes.is_active) update.assign("is_active", std::int64_t{*changes.is_active ? 1 : 0});
    if (changes.is_superuser) {
        update.assign("is_superuser", std::int64_t{*changes.is_superuser ? 1 : 0});
    }
    return run_update(db, "users", id, std::move(update));
}

Result<> delete_user(Db& db, std::int64_t id) {
    return run_statement(db, "DELETE FROM users WHERE id=?1", {id});
}

Result<> delete_user_with_grants(Db& db, std::int64_t id) {
    // Both statements take the user id as ?1, so one parameter list serves the two; a statement
    // added here has to keep to that.
    return execute_in_transaction(
        db, {"DELETE FROM user_reports WHERE user_id=?1", "DELETE FROM users WHERE id=?1"}, {id});
}

}  // namespace tbn::store
