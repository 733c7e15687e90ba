// The app's administration of the two preview settings.
// Handlers run on any worker and take the database lock themselves.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult app_admin_list_settings(AppState& state, const store::AuthUser& caller, PathIds ids,
                                  http::Request& request);
ApiResult app_admin_update_setting(AppState& state, const store::AuthUser& caller, PathIds ids,
                                   http::Request& request);

}  // namespace tbn::api
