// Configuration export and import: "/api/config" (JSON) and "/api/tbn" (packages).
#pragma once

#include "api/mod.h"

namespace tbn::api {

void configure_config_routes(ApiScope& scope);
void configure_package_routes(ApiScope& scope);

}  // namespace tbn::api
