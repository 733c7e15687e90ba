// The app's administration of datasets and their parameter rows.
// Handlers run on any worker and take the database lock themselves.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult app_admin_list_datasets(AppState& state, const store::AuthUser& caller, PathIds ids,
                                  http::Request& request);
ApiResult app_admin_create_dataset(AppState& state, const store::AuthUser& caller, PathIds ids,
                                   http::Request& request);
ApiResult app_admin_update_dataset(AppState& state, const store::AuthUser& caller, PathIds ids,
                                   http::Request& request);
ApiResult app_admin_delete_dataset(AppState& state, const store::AuthUser& caller, PathIds ids,
                                   http::Request& request);
ApiResult app_admin_get_dataset_params(AppState& state, const store::AuthUser& caller, PathIds ids,
                                       http::Request& request);
ApiResult app_admin_save_dataset_params(AppState& state, const store::AuthUser& caller, PathIds ids,
                                        http::Request& request);

}  // namespace tbn::api
