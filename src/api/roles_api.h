// The handlers of "/api/roles": the permission catalogue for any signed-in user, and the roles
// listed, created, changed and deleted by holders of `role:manage`. Stateless.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult list_permission_definitions(AppState& state, const store::AuthUser& caller, PathIds ids,
                                      http::Request& request);
ApiResult list_roles(AppState& state, const store::AuthUser& caller, PathIds ids,
                     http::Request& request);
ApiResult create_role(AppState& state, const store::AuthUser& caller, PathIds ids,
                      http::Request& request);
ApiResult update_role(AppState& state, const store::AuthUser& caller, PathIds ids,
                      http::Request& request);
ApiResult delete_role(AppState& state, const store::AuthUser& caller, PathIds ids,
                      http::Request& request);

}  // namespace tbn::api
