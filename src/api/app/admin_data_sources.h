// The app's data-source list without passwords, the test of a stored data source and the test run
// of a dataset's SQL. Handlers run on any worker; the services take the database lock.
#pragma once

#include "api/handler.h"
#include "util/error.h"

namespace tbn::api {

SignedInHandlerFn app_admin_list_datasources;
SignedInHandlerFn app_admin_test_datasource;
SignedInHandlerFn app_admin_test_dataset_sql;

// A connection test's answer: {success, message}, a kind without a connector too; 400 for a
// target the server must not reach.
ApiResult answer_connection_test(Result<bool> tested);

}  // namespace tbn::api
