// The app's report run with its preview answer.
// Handlers run on any worker; the services take the database lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn app_execute_report;

}  // namespace tbn::api
