// The latest app version, version uploads and package downloads.
// Handlers run on any worker and take the database lock themselves.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult get_latest_app_version(AppState& state, http::Request& request);
ApiResult upload_app_version(AppState& state, http::Request& request);
ApiResult download_app_package(AppState& state, http::Request& request);

}  // namespace tbn::api
