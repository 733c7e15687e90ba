// Statements on the `users` table for the user administration: the listed form, the row a change
// is checked against, the Super Administrator guards and the report-grant count.
// Stateless; every function needs the configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "api/responses.h"
#include "auth/users.h"
#include "store/db.h"

namespace tbn::api {

// What the checks of an update or delete read of one user.
struct UserRow {
    std::string username;
    std::int64_t role_id = 0;
    bool is_active = false;
    bool is_superuser = false;
};
// None when there is no such user.
Result<std::optional<UserRow>> find_user_row(Db& db, std::int64_t id);

bool username_taken(Db& db, const std::string& username);

// The listed user object: id, username, display_name, role_id, role_name, is_active, is_superuser.
Json user_to_json(const AuthUser& user);
// Every user in id order, in that form.
Result<Json> list_user_objects(Db& db);

// The built-in Super Administrator role is the one named exactly "admin".
bool is_admin_role(Db& db, std::int64_t role_id);
bool is_active_admin(Db& db, std::int64_t user_id, std::int64_t role_id);
// Active users of the "admin" role other than `user_id`; 0 when the query fails.
std::int64_t count_other_active_admins(Db& db, std::int64_t user_id);

// Rows of `user_reports` naming the user.
Result<std::int64_t> count_user_report_grants(Db& db, std::int64_t user_id);

}  // namespace tbn::api
