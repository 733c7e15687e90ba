// The app's sign-in and the signed-in user's profile and password.
// Stateless; the lock is taken in the service.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult app_login(AppState& state, http::Request& request);
ApiResult app_get_profile(AppState& state, const store::AuthUser& caller, PathIds ids,
                          http::Request& request);
ApiResult app_update_profile(AppState& state, const store::AuthUser& caller, PathIds ids,
                             http::Request& request);
ApiResult app_change_password(AppState& state, const store::AuthUser& caller, PathIds ids,
                              http::Request& request);

}  // namespace tbn::api
