// The handlers of "/api/auth": sign-in, registration, the signed-in user's own record and
// password, and the token check. Stateless; the rules are the accounts service's.
#pragma once

#include "api/handler.h"

namespace tbn::api {

PublicHandlerFn login;
PublicHandlerFn register_user;
SignedInHandlerFn get_current_user;
SignedInHandlerFn get_profile;
SignedInHandlerFn update_profile;
SignedInHandlerFn change_password;
PublicHandlerFn verify_auth;

}  // namespace tbn::api
