// The read-only report routes: background tasks, the run log and output downloads. A user sees
// their own tasks, rows and outputs; a superuser sees all (`service/report_outputs.h`).
#pragma once

#include <string>
#include <string_view>

#include "api/handler.h"
#include "util/path_names.h"

namespace tbn::api {

SignedInHandlerFn list_report_tasks;
SignedInHandlerFn get_report_task;
SignedInHandlerFn list_report_logs;
SignedInHandlerFn download_report;

}  // namespace tbn::api
