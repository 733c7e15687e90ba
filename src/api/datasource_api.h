// Data-source records, connection tests and table lists under "/api/datasources".
#pragma once

#include "api/mod.h"

namespace tbn::api {

void configure_datasource_routes(ApiScope& scope);

}  // namespace tbn::api
