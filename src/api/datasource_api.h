// The handlers of "/api/datasources": data-source records, connection tests and table lists.
// Stateless.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult list_datasource_types(AppState& state, const store::AuthUser& caller, PathIds ids,
                                http::Request& request);
ApiResult list_datasources(AppState& state, const store::AuthUser& caller, PathIds ids,
                           http::Request& request);
ApiResult create_datasource(AppState& state, const store::AuthUser& caller, PathIds ids,
                            http::Request& request);
ApiResult get_datasource(AppState& state, const store::AuthUser& caller, PathIds ids,
                         http::Request& request);
ApiResult update_datasource(AppState& state, const store::AuthUser& caller, PathIds ids,
                            http::Request& request);
ApiResult delete_datasource(AppState& state, const store::AuthUser& caller, PathIds ids,
                            http::Request& request);
ApiResult test_datasource(AppState& state, const store::AuthUser& caller, PathIds ids,
                          http::Request& request);
ApiResult list_datasource_tables(AppState& state, const store::AuthUser& caller, PathIds ids,
                                 http::Request& request);

}  // namespace tbn::api
