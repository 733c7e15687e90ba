// The report grants of roles and of single users.
// Handlers run on any worker and take the database lock themselves.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult app_admin_get_user_reports(AppState& state, const store::AuthUser& caller, PathIds ids,
                                     http::Request& request);
ApiResult app_admin_set_user_reports(AppState& state, const store::AuthUser& caller, PathIds ids,
                                     http::Request& request);
ApiResult app_admin_get_role_reports(AppState& state, const store::AuthUser& caller, PathIds ids,
                                     http::Request& request);
ApiResult app_admin_set_role_reports(AppState& state, const store::AuthUser& caller, PathIds ids,
                                     http::Request& request);

}  // namespace tbn::api
