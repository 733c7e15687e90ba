// The app's administration of users.
// Handlers run on any worker; the administration service takes the database lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn app_admin_list_users;
SignedInHandlerFn app_admin_create_user;
SignedInHandlerFn app_admin_update_user;
SignedInHandlerFn app_admin_delete_user;
SignedInHandlerFn app_admin_reset_password;

}  // namespace tbn::api
