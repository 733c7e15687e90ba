/*
 * Converts a role record to JSON, listing the fields by hand: a new record field stays out until
 * added here.
 */
#include "api/role_json.h"

namespace tbn::api {

Json role_json(const store::RoleRecord& role) {
    return Json{{"id", role.id},
                {"name", role.name},
                {"display_name", role.display_name},
                {"description", role.description},
                {"permissions", role.permissions},
                {"is_system", role.is_system}};
}

}  // namespace tbn::api
