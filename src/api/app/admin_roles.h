// The app's administration of roles.
// Handlers run on any worker; the administration service takes the database lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn app_admin_list_roles;
SignedInHandlerFn app_admin_get_role;
SignedInHandlerFn app_admin_create_role;
SignedInHandlerFn app_admin_update_role;
SignedInHandlerFn app_admin_delete_role;

}  // namespace tbn::api
