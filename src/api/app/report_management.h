// The app's upload, update and deletion of report templates.
// Handlers run on any worker; the services take the database lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn app_upload_report;
SignedInHandlerFn app_update_report;
SignedInHandlerFn app_delete_report;

}  // namespace tbn::api
