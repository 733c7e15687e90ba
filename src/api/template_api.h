// The handlers of "/api/templates" for the records: list, read, change, delete, rescan and
// download (upload and replacement in template_upload.h, parameters in template_params.h).
// Stateless.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult list_templates(AppState& state, const store::AuthUser& caller, PathIds ids,
                         http::Request& request);
ApiResult get_template(AppState& state, const store::AuthUser& caller, PathIds ids,
                       http::Request& request);
ApiResult update_template(AppState& state, const store::AuthUser& caller, PathIds ids,
                          http::Request& request);
ApiResult delete_template(AppState& state, const store::AuthUser& caller, PathIds ids,
                          http::Request& request);
ApiResult rescan_template(AppState& state, const store::AuthUser& caller, PathIds ids,
                          http::Request& request);
ApiResult download_template(AppState& state, const store::AuthUser& caller, PathIds ids,
                            http::Request& request);

}  // namespace tbn::api
