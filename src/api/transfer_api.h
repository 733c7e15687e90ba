// The handlers of configuration export and import: "/api/config" (a JSON document) and
// "/api/tbn" (packages). Stateless; the transfer layer takes the database lock itself.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult export_config_document(AppState& state, const store::AuthUser& caller, PathIds ids,
                                 http::Request& request);
ApiResult import_config_document(AppState& state, const store::AuthUser& caller, PathIds ids,
                                 http::Request& request);
ApiResult export_config_package(AppState& state, const store::AuthUser& caller, PathIds ids,
                                http::Request& request);
ApiResult import_config_package(AppState& state, const store::AuthUser& caller, PathIds ids,
                                http::Request& request);
ApiResult preview_config_package(AppState& state, const store::AuthUser& caller, PathIds ids,
                                 http::Request& request);

}  // namespace tbn::api
