// The handlers of "/api/users": the accounts listed, created, changed and deleted by holders of
// `user:manage`, through the administration service (service/users.h). Stateless.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn list_users;
SignedInHandlerFn create_user;
SignedInHandlerFn update_user;
SignedInHandlerFn delete_user;

}  // namespace tbn::api
