// The handlers of "/api/roles": the permission catalogue for any signed-in user, and the roles
// listed, created, changed and deleted by holders of `role:manage`. Stateless.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult list_permission_definitions(AppState& state, http::Request& request);
ApiResult list_roles(AppState& state, http::Request& request);
ApiResult create_role(AppState& state, http::Request& request);
ApiResult update_role(AppState& state, http::Request& request);
ApiResult delete_role(AppState& state, http::Request& request);

// What a role's deletion checks first: 404 without the role, 400 for a built-in role or one
// that users still hold.
std::expected<void, ApiError> check_role_deletable(Db& db, std::int64_t id);

}  // namespace tbn::api
