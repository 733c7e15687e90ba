// The app's administration of users.
// Handlers run on any worker; the administration service takes the database lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult app_admin_list_users(AppState& state, const store::AuthUser& caller, PathIds ids,
                               http::Request& request);
ApiResult app_admin_create_user(AppState& state, const store::AuthUser& caller, PathIds ids,
                                http::Request& request);
ApiResult app_admin_update_user(AppState& state, const store::AuthUser& caller, PathIds ids,
                                http::Request& request);
ApiResult app_admin_delete_user(AppState& state, const store::AuthUser& caller, PathIds ids,
                                http::Request& request);
ApiResult app_admin_reset_password(AppState& state, const store::AuthUser& caller, PathIds ids,
                                   http::Request& request);

}  // namespace tbn::api
