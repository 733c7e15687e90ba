// The statements of the `roles` table that the app's role administration needs: the listed
// roles with their member counts, the insertion and the deletion with the role's report grants.
// Stateless; every function needs the configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <string>

#include "api/responses.h"
#include "store/db.h"

namespace tbn::api {

// Every role in id order: id, name, display_name, description, is_system, permission_count,
// user_count.
Result<Json> list_app_role_items(Db& db);

struct NewRole {
    std::string name, display_name, description, permissions;
};
// Gives the new role's id.
Result<std::int64_t> insert_app_role(Db& db, const NewRole& role);

// The role's report grants and then the role, both or neither.
Result<> delete_role_with_grants(Db& db, std::int64_t role_id);

}  // namespace tbn::api
