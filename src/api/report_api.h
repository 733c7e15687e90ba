// The handlers of the report runs under "/api/reports": a run answered when it is done, and one
// started in the background (the tasks, the run log and downloads are in report_outputs.h).
#pragma once

#include <memory>

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn run_report;
// The run goes on after the answer, so it keeps the state alive itself.
ApiResult run_report_async(std::shared_ptr<AppState> shared, const store::AuthUser& caller,
                           http::Request& request);

}  // namespace tbn::api
