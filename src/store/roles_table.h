// Statements on the `roles` table for the role administration of the browser and of the app:
// the role objects, the lists, the changes and the counts of what still refers to a role.
// Stateless; every function needs the configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"
#include "store/rows.h"

namespace tbn::store {

// A role as the browser's administration reads it: the display name is the name when NULL, the
// description "" when NULL, the permissions as `parse_permissions` reads them.
struct RoleRecord {
    std::int64_t id = 0;
    std::string name, display_name, description;
    std::vector<std::string> permissions;
    bool is_system = false;
};
// No such role is the no-rows error.
Result<RoleRecord> load_role(Db& db, std::int64_t id);
// Every role in id order.
Result<std::vector<RoleRecord>> list_roles(Db& db);

Result<bool> role_name_taken(Db& db, const std::string& name);
Result<bool> role_exists(Db& db, std::int64_t id);

// Users holding the role, and rows of `role_reports` naming it.
Result<std::int64_t> count_role_users(Db& db, std::int64_t role_id);
Result<std::int64_t> count_role_report_grants(Db& db, std::int64_t role_id);

// One role as the app's detail reads it: NULL texts read as "" and NULL permissions as "[]"; a
// name that is no text, or a flag that is no integer, fails.
struct AppRoleDetail {
    std::string name, display_name, description;
    std::int64_t is_system = 0;
    std::string permissions;  // the stored JSON text
};
RowOutcome<AppRoleDetail> load_app_role_detail(Db& db, std::int64_t id);

// A role as the app lists it, with the number of its users; NULL texts read as "".
struct AppRoleListing {
    std::int64_t id = 0;
    std::string name, display_name, description;
    bool is_system = false;
    std::string permissions;  // the stored JSON text, "[]" when NULL
    std::int64_t user_count = 0;
};
// Every role in id order; a row whose id or name is not of its kind fails.
Result<std::vector<AppRoleListing>> list_app_roles(Db& db);

// The stored `is_system` flag (NULL as 0); none when there is no such role.
Result<std::optional<std::int64_t>> role_system_flag(Db& db, std::int64_t id);

// A role that is not built in; the permissions are the JSON text to store.
struct NewRole {
    std::string name, display_name, description, permissions;
};
// The new role's id.
Result<std::int64_t> insert_role(Db& db, const NewRole& role);

// The columns an update writes: each one that is set, with its value (text or NULL).
struct RoleChanges {
    std::optional<SqlArg> display_name, description;
    std::optional<std::string> permissions;
};
Result<> update_role(Db& db, std::int64_t id, const RoleChanges& changes);

Result<> delete_role(Db& db, std::int64_t id);
// The role's report grants and then the role, both or neither.
Result<> delete_role_with_grants(Db& db, std::int64_t id);

// The id of the role named `name`, and the lowest role id; no such role fails.
Result<std::int64_t> role_id_by_name(Db& db, const std::string& name);
Result<std::int64_t> lowest_role_id(Db& db);

}  // namespace tbn::store
