// The administration of roles for the browser's and the app's routes alike: name clashes, the
// built-in roles that stay, and the users and report grants a delete meets. Each operation takes
// the configuration-database lock itself and keeps it to its read-back. Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/references.h"
#include "store/db.h"
#include "store/roles_table.h"
#include "util/error.h"

namespace tbn::service {

// Where the two administrations differ.
struct RoleRules {
    // The app's: a name is taken without its surrounding white space and may not be empty.
    bool trims_name = false;
    Referencing report_grants = Referencing::DeletedWith;
};
inline constexpr RoleRules kBrowserRoles{false, Referencing::BlocksDelete};
inline constexpr RoleRules kAppRoles{true, Referencing::DeletedWith};

// A new role; `permissions` is the JSON text to store.
using NewRole = store::NewRole;
// Each column that is set is written, with its value (text or NULL).
using RoleChanges = store::RoleChanges;

// The browser's list and the app's list, each as its store query reads it.
Result<std::vector<store::RoleRecord>> list_roles(store::SharedDb& shared);
Result<std::vector<store::AppRoleListing>> list_app_roles(store::SharedDb& shared);
// The app's detail; not found, "Role not found", also when it cannot be read.
Result<store::AppRoleDetail> load_app_role(store::SharedDb& shared, std::int64_t id);

// The new role as stored. Refused: a taken name, and (trimmed) an empty one.
Result<store::RoleRecord> create_role(store::SharedDb& shared, NewRole role,
                                      const RoleRules& rules);
// The role after the change; not found without it.
Result<store::RoleRecord> update_role(store::SharedDb& shared, std::int64_t id,
                                      const RoleChanges& changes);
// Not found without the role; refused for a built-in role, one that users hold, or one whose
// report grants block it.
Result<> delete_role(store::SharedDb& shared, std::int64_t id, const RoleRules& rules);

}  // namespace tbn::service
