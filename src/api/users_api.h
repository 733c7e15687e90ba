// The handlers of "/api/users": the accounts listed, created, changed and deleted by holders of
// `user:manage`, through the administration service (service/users.h). Stateless.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult list_users(AppState& state, const store::AuthUser& caller, PathIds ids,
                     http::Request& request);
ApiResult create_user(AppState& state, const store::AuthUser& caller, PathIds ids,
                      http::Request& request);
ApiResult update_user(AppState& state, const store::AuthUser& caller, PathIds ids,
                      http::Request& request);
ApiResult delete_user(AppState& state, const store::AuthUser& caller, PathIds ids,
                      http::Request& request);

}  // namespace tbn::api
