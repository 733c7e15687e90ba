// The app's administration of the two preview settings.
// Handlers run on any worker; the services take the database lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn app_admin_list_settings;
SignedInHandlerFn app_admin_update_setting;

}  // namespace tbn::api
