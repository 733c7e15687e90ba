// The read-only report routes: background tasks, the run log and output downloads. A user sees
// their own tasks, rows and outputs; a superuser sees all (`service/report_outputs.h`).
#pragma once

#include <string>
#include <string_view>

#include "api/handler.h"
#include "util/path_names.h"

namespace tbn::api {

ApiResult list_report_tasks(AppState& state, const store::AuthUser& caller, PathIds ids,
                            http::Request& request);
ApiResult get_report_task(AppState& state, const store::AuthUser& caller, PathIds ids,
                          http::Request& request);
ApiResult list_report_logs(AppState& state, const store::AuthUser& caller, PathIds ids,
                           http::Request& request);
ApiResult download_report(AppState& state, const store::AuthUser& caller, PathIds ids,
                          http::Request& request);

}  // namespace tbn::api
