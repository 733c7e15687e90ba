// The companion app's routes directly under "/api".
#pragma once

#include "api/mod.h"

namespace tbn::api {

void configure_app_routes(ApiScope& scope);

}  // namespace tbn::api
