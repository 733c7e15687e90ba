// A user of the browser's user administration in its answer form: id, username, display_name,
// role_id, role_name, is_active, is_superuser (never the password hash). Pure; any thread.
#pragma once

#include "store/users.h"
#include "util/json.h"

namespace tbn::api {

Json user_json(const store::AuthUser& user);

}  // namespace tbn::api
