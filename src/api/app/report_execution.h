// The app's report run with its preview answer.
// Handlers run on any worker and take the database lock themselves.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn app_execute_report;

}  // namespace tbn::api
