#include "api/user_json.h"

#include "api/json_array.h"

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

Json users_json(const std::vector<store::AuthUser>& users) {
    return json_array(users, user_json);
}

}  // namespace tbn::api
