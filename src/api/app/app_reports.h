// The app's flat report list and the download of generated report files.
// Handlers run on any worker and take the database lock themselves.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult app_list_reports(AppState& state, const store::AuthUser& caller, PathIds ids,
                           http::Request& request);
ApiResult app_download_report(AppState& state, const store::AuthUser& caller, PathIds ids,
                              http::Request& request);

}  // namespace tbn::api
