// The statements of the `users` table that the app's user administration needs: the listed
// users, the insertion, the count of the other active superusers and the deletion with the
// user's report grants. Stateless; every function needs the configuration-database lock held
// by the caller.
#pragma once

#include <cstdint>
#include <string>

#include "api/responses.h"
#include "store/db.h"

namespace tbn::api {

// Every user in id order: id, username, display_name, phone, department, is_admin, role_id,
// role_name, created_at.
Result<Json> list_app_user_items(Db& db);

struct NewAppUser {
    std::string username, password_hash, display_name;
    bool is_superuser = false;
    std::int64_t role_id = 0;
};
Result<> insert_app_user(Db& db, const NewAppUser& user);

// Active users with the superuser flag other than `user_id`.
Result<std::int64_t> count_other_active_superusers(Db& db, std::int64_t user_id);

// The user's report grants and then the user, both or neither.
Result<> delete_user_with_grants(Db& db, std::int64_t user_id);

}  // namespace tbn::api
