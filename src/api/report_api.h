// Report runs, tasks, the run log and output downloads under "/api/reports".
#pragma once

#include "api/mod.h"

namespace tbn::api {

void configure_report_routes(ApiScope& scope);

}  // namespace tbn::api
