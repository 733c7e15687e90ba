// The parameter form of one report for the app.
// Handlers run on any worker and take the database lock themselves.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn app_get_report_params;

}  // namespace tbn::api
