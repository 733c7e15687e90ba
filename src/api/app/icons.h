// Custom icons of the data directory: the SVG list for the picker and the upload.
// Handlers run on any worker and take the database lock themselves.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult list_icons(AppState& state, const store::AuthUser& caller, PathIds ids,
                     http::Request& request);
ApiResult upload_icon(AppState& state, const store::AuthUser& caller, PathIds ids,
                      http::Request& request);

}  // namespace tbn::api
