// The grouped report list of the app's home screen and of the browser's group choosers.
// Handlers run on any worker; the service takes the database lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn list_report_groups;

}  // namespace tbn::api
