// The handlers of "/api/roles": the permission catalogue for any signed-in user, and the roles
// listed, created, changed and deleted by holders of `role:manage`. Stateless.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn list_permission_definitions;
SignedInHandlerFn list_roles;
SignedInHandlerFn create_role;
SignedInHandlerFn update_role;
SignedInHandlerFn delete_role;

}  // namespace tbn::api
