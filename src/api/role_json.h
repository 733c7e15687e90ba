// A role of the browser's role administration in its answer form: id, name, display_name,
// description, permissions (an array of strings) and is_system. Pure; any thread.
#pragma once

#include "store/roles_table.h"
#include "util/json.h"

namespace tbn::api {

Json role_json(const store::RoleRecord& role);

}  // namespace tbn::api
