// The app's sign-in and the signed-in user's profile and password.
// Stateless; the lock is taken in the service.
#pragma once

#include "api/handler.h"

namespace tbn::api {

PublicHandlerFn app_login;
SignedInHandlerFn app_get_profile;
SignedInHandlerFn app_update_profile;
SignedInHandlerFn app_change_password;

}  // namespace tbn::api
