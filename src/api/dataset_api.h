// The handlers of "/api/datasets": dataset records, parameters, previews and resolved SQL.
// Stateless.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult list_datasets(AppState& state, const store::AuthUser& caller, PathIds ids,
                        http::Request& request);
ApiResult create_dataset(AppState& state, const store::AuthUser& caller, PathIds ids,
                         http::Request& request);
ApiResult get_dataset(AppState& state, const store::AuthUser& caller, PathIds ids,
                      http::Request& request);
ApiResult update_dataset(AppState& state, const store::AuthUser& caller, PathIds ids,
                         http::Request& request);
ApiResult delete_dataset(AppState& state, const store::AuthUser& caller, PathIds ids,
                         http::Request& request);
ApiResult get_dataset_params(AppState& state, const store::AuthUser& caller, PathIds ids,
                             http::Request& request);
// POST "/{ds_id}/preview": runs the query on its own thread (dataset_preview.cpp).
ApiResult preview_dataset(AppState& state, const store::AuthUser& caller, PathIds ids,
                          http::Request& request);
ApiResult preview_dataset_sql(AppState& state, const store::AuthUser& caller, PathIds ids,
                              http::Request& request);

}  // namespace tbn::api
