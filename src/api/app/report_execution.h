// The app's report run with its preview answer.
// Handlers run on any worker and take the database lock themselves.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult app_execute_report(AppState& state, const store::AuthUser& caller, PathIds ids,
                             http::Request& request);

}  // namespace tbn::api
