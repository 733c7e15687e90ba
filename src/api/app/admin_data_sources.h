// The app's data-source list without passwords, the test of a stored data source and the test run of a dataset's SQL.
// Handlers run on any worker and take the database lock themselves.
#pragma once

#include "api/handler.h"
#include "datasources/data_source.h"

namespace tbn::api {

ApiResult app_admin_list_datasources(AppState& state, http::Request& request);
ApiResult app_admin_test_datasource(AppState& state, http::Request& request);
ApiResult app_admin_test_dataset_sql(AppState& state, http::Request& request);

// The connection test's answer for these settings: {success, message}, 400 for a target the
// server must not reach. Runs the connector on the calling thread; call without the lock.
ApiResult answer_connection_test(const ConnectionSettings& settings,
                                 const std::filesystem::path& config_db);

}  // namespace tbn::api
