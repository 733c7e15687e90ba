// The app's administration of roles.
// Handlers run on any worker; the administration service takes the database lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult app_admin_list_roles(AppState& state, const store::AuthUser& caller, PathIds ids,
                               http::Request& request);
ApiResult app_admin_get_role(AppState& state, const store::AuthUser& caller, PathIds ids,
                             http::Request& request);
ApiResult app_admin_create_role(AppState& state, const store::AuthUser& caller, PathIds ids,
                                http::Request& request);
ApiResult app_admin_update_role(AppState& state, const store::AuthUser& caller, PathIds ids,
                                http::Request& request);
ApiResult app_admin_delete_role(AppState& state, const store::AuthUser& caller, PathIds ids,
                                http::Request& request);

}  // namespace tbn::api
