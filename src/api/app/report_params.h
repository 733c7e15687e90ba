// The parameter form of one report for the app.
// Handlers run on any worker; the services take the database lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn app_get_report_params;

}  // namespace tbn::api
