// The app's creation, trial, update and deletion of data sources.
// Handlers run on any worker; the services take the database lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn app_admin_create_datasource;
SignedInHandlerFn app_admin_test_new_datasource;
SignedInHandlerFn app_admin_update_datasource;
SignedInHandlerFn app_admin_delete_datasource;

}  // namespace tbn::api
