// The handlers of "/api/auth": sign-in, registration, the signed-in user's own record and
// password, and the token check. Stateless; the rules are the accounts service's.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult login(AppState& state, http::Request& request);
ApiResult register_user(AppState& state, http::Request& request);
ApiResult get_current_user(AppState& state, const store::AuthUser& caller, PathIds ids,
                           http::Request& request);
ApiResult get_profile(AppState& state, const store::AuthUser& caller, PathIds ids,
                      http::Request& request);
ApiResult update_profile(AppState& state, const store::AuthUser& caller, PathIds ids,
                         http::Request& request);
ApiResult change_password(AppState& state, const store::AuthUser& caller, PathIds ids,
                          http::Request& request);
ApiResult verify_auth(AppState& state, http::Request& request);

}  // namespace tbn::api
