/*
 * Builds an account's JSON object from members named one by one, so a field added to `AuthUser`
 * stays out until listed here.
 */
#include "api/user_json.h"

namespace tbn::api {

Json user_json(const store::AuthUser& user) {
    return Json{{"id", user.id},
                {"username", user.username},
                {"display_name", user.display_name},
                {"role_id", user.role_id},
                {"role_name", user.role_name},
                {"is_active", user.is_active},
                {"is_superuser", user.is_superuser}};
}

}  // namespace tbn::api
