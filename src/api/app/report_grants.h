// The report grants of roles and of single users.
// Handlers run on any worker; the services take the database lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn app_admin_get_user_reports;
SignedInHandlerFn app_admin_set_user_reports;
SignedInHandlerFn app_admin_get_role_reports;
SignedInHandlerFn app_admin_set_role_reports;

}  // namespace tbn::api
