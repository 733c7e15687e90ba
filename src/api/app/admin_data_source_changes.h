// The app's creation, trial, update and deletion of data sources.
// Handlers run on any worker and take the database lock themselves.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult app_admin_create_datasource(AppState& state, const store::AuthUser& caller, PathIds ids,
                                      http::Request& request);
ApiResult app_admin_test_new_datasource(AppState& state, const store::AuthUser& caller, PathIds ids,
                                        http::Request& request);
ApiResult app_admin_update_datasource(AppState& state, const store::AuthUser& caller, PathIds ids,
                                      http::Request& request);
ApiResult app_admin_delete_datasource(AppState& state, const store::AuthUser& caller, PathIds ids,
                                      http::Request& request);

}  // namespace tbn::api
