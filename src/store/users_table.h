// Statements on the `users` table for the user administration of the browser and of the app: the
// listed forms, the row a change is checked against, the changes, the Super Administrator guards
// and the report-grant count.
// Stateless; every function needs the configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"
#include "store/users.h"

namespace tbn::store {

// What the checks of an update or delete read of one user.
struct UserRow {
    std::string username;
    std::int64_t role_id = 0;
    bool is_active = false;
    bool is_superuser = false;
};
// None when there is no such user.
Result<std::optional<UserRow>> find_user_row(Db& db, std::int64_t id);

Result<bool> username_taken(Db& db, const std::string& username);

// Every user in id order as the browser's administration lists them: no password hash, no
// permissions, the role's display name ("" when NULL or without a role).
Result<std::vector<AuthUser>> list_users(Db& db);

// A user as the app lists it: NULL display names read as "", the role's display name (else its
// name, else "").
struct AppUserListing {
    std::int64_t id = 0;
    std::string username, display_name;
    std::int64_t is_superuser = 0;  // as stored
    std::int64_t role_id = 0;
    std::string role_name, created_at;
};
// Every user in id order; a row whose id or username is not of its kind fails.
Result<std::vector<AppUserListing>> list_app_users(Db& db);

// The built-in Super Administrator role is the one named exactly "admin".
Result<bool> is_admin_role(Db& db, std::int64_t role_id);
// Active users of the "admin" role other than `user_id`.
Result<std::int64_t> count_other_active_admins(Db& db, std::int64_t user_id);

// Active users with the superuser flag other than `user_id`.
Result<std::int64_t> count_other_active_superusers(Db& db, std::int64_t user_id);

// Rows of `user_reports` naming the user.
Result<std::int64_t> count_user_report_grants(Db& db, std::int64_t user_id);

// A new account; the flags are stored as 0 or 1.
struct NewUser {
    std::string username, display_name, password_hash;
    std::int64_t role_id = 0;
    bool is_active = false;
    bool is_superuser = false;
};
// The new row's id.
Result<std::int64_t> insert_user(Db& db, const NewUser& user);
Result<std::int64_t> count_users(Db& db);
Result<> set_display_name(Db& db, std::int64_t id, const std::string& display_name);
// Whether there was a user of that id.
Result<bool> set_password_hash(Db& db, std::int64_t id, const std::string& password_hash);

// The columns an update writes: each one that is set; the flags are stored as 0 or 1.
struct UserChanges {
    std::optional<std::string> display_name, password_hash;
    std::optional<std::int64_t> role_id;
    std::optional<bool> is_active, is_superuser;
};
Result<> update_user(Db& db, std::int64_t id, const UserChanges& changes);

Result<> delete_user(Db& db, std::int64_t id);
// The user's report grants and then the user, both or neither.
Result<> delete_user_with_grants(Db& db, std::int64_t id);

}  // namespace tbn::store
