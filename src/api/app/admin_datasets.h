// The app's administration of datasets and their parameter rows.
// Handlers run on any worker; the services take the database lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn app_admin_list_datasets;
SignedInHandlerFn app_admin_create_dataset;
SignedInHandlerFn app_admin_update_dataset;
SignedInHandlerFn app_admin_delete_dataset;
SignedInHandlerFn app_admin_get_dataset_params;
SignedInHandlerFn app_admin_save_dataset_params;

}  // namespace tbn::api
