// The app's upload, update and deletion of report templates.
// Handlers run on any worker and take the database lock themselves.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult app_upload_report(AppState& state, const store::AuthUser& caller, PathIds ids,
                            http::Request& request);
ApiResult app_update_report(AppState& state, const store::AuthUser& caller, PathIds ids,
                            http::Request& request);
ApiResult app_delete_report(AppState& state, const store::AuthUser& caller, PathIds ids,
                            http::Request& request);

}  // namespace tbn::api
