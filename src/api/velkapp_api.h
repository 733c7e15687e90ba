// The companion app's route table: the routes directly under "/api" and those it adds to the
// "/reports" scope after the browser's report routes. Built once per worker before serving.
#pragma once

#include "api/mod.h"

namespace tbn::api {

void configure_app_routes(ApiScope& scope);
// Called by the "/reports" scope after its own routes, so those match first.
void configure_app_report_routes(ApiScope& scope);

}  // namespace tbn::api
