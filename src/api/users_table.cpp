/*
 * Runs the SQL behind the user administration on a configuration database that the caller has
 * already locked. The functions that return a `Result` pass statement errors on, while the
 * yes-or-no guards and the admin count fold a missing value into a plain answer.
 * `list_user_objects` fills an `AuthUser` per row and sends it through `user_to_json`, so the list
 * has the same form as a single user.
 */
#include "api/users_table.h"

#include "store/rows.h"

namespace tbn::api {

Result<std::optional<UserRow>> find_user_row(Db& db, std::int64_t id) {
    auto statement =
        prepare_bound(db, "SELECT username,role_id,is_active,is_superuser FROM users WHERE id=?1",
                      {id});
    if (!statement) return std::unexpected(statement.error());
    auto row = statement->step();
    // Two separate outcomes: a failed step is an error, while a step without a row means that no
    // user has this id.
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    return UserRow{statement->text(0), statement->int64(1), statement->int64(2) != 0,
                   statement->int64(3) != 0};
}

bool username_taken(Db& db, const std::string& username) {
    // The presence of a row decides, not the id's value, so even an id of 0 would count as taken.
    return db.query_int("SELECT id FROM users WHERE username=?1", {username}).has_value();
}

Json user_to_json(const AuthUser& user) {
    return Json{{"id", user.id},
                {"username", user.username},
                {"display_name", user.display_name},
                {"role_id", user.role_id},
                {"role_name", user.role_name},
                {"is_active", user.is_active},
                {"is_superuser", user.is_superuser}};
}

Result<Json> list_user_objects(Db& db) {
    // The left join keeps users whose role no longer exists, and COALESCE gives those an empty
    // role name instead of NULL.
    auto statement = db.prepare(
        "SELECT u.id,u.username,u.display_name,u.role_id,COALESCE(r.display_name,''),u.is_active,"
        "u.is_superuser FROM users u LEFT JOIN roles r ON r.id=u.role_id ORDER BY u.id");
    if (!statement) return std::unexpected(statement.error());
    Json users = Json::array();
    while (true) {
        auto row = statement->step();
        // An error midway drops the rows gathered so far, so a caller never gets a partial list.
        if (!row) return std::unexpected(row.error());
        if (!*row) return users;
        // Designated initialisers must follow the struct's order, not the query's: `role_name` is
        // column 4 but is set after columns 5 and 6. The password hash is not selected and stays
        // empty.
        users.push_back(user_to_json(AuthUser{.id = statement->int64(0),
                                              .username = statement->text(1),
                                              .display_name = statement->text(2),
                                              .password_hash = {},
                                              .role_id = statement->int64(3),
                                              .is_active = statement->int64(5) != 0,
                                              .is_superuser = statement->int64(6) != 0,
                                              .role_name = statement->text(4),
                                              .permissions = {}}));
    }
}

bool is_admin_role(Db& db, std::int64_t role_id) {
    return db.query_text("SELECT name FROM roles WHERE id=?1", {role_id}) == "admin";
}

bool is_active_admin(Db& db, std::int64_t user_id, std::int64_t role_id) {
    // The role comes from the caller, not from the user's row, so the answer is about that
    // pairing. A user without a row counts as inactive.
    if (!is_admin_role(db, role_id)) return false;
    return db.query_int("SELECT is_active FROM users WHERE id=?1", {user_id}).value_or(0) != 0;
}

std::int64_t count_other_active_admins(Db& db, std::int64_t user_id) {
    // With active admins 1 and 2 and an inactive admin 3, asking for user 1 gives 1, and asking
    // for user 3 gives 2.
    return db
        .query_int("SELECT COUNT(*) FROM users u JOIN roles r ON r.id=u.role_id WHERE "
                   "u.is_active=1 AND u.id<>?1 AND r.name='admin'",
                   {user_id})
        .value_or(0);
}

Result<std::int64_t> count_user_report_grants(Db& db, std::int64_t user_id) {
    return query_single_int(db, "SELECT COUNT(*) FROM user_reports WHERE user_id=?1", {user_id});
}

}  // namespace tbn::api
