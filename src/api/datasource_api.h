// The handlers of "/api/datasources": data-source records, connection tests and table lists.
// The routes with "{ds_id}" run behind `with_record_id`. Stateless.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult list_datasource_types(AppState& state, http::Request& request);
ApiResult list_datasources(AppState& state, http::Request& request);
ApiResult create_datasource(AppState& state, http::Request& request);
ApiResult get_datasource(AppState& state, http::Request& request);
ApiResult update_datasource(AppState& state, http::Request& request);
ApiResult delete_datasource(AppState& state, http::Request& request);
ApiResult test_datasource(AppState& state, http::Request& request);
ApiResult list_datasource_tables(AppState& state, http::Request& request);

}  // namespace tbn::api
