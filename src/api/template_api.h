// Template records, upload, replacement and downloads under "/api/templates".
#pragma once

#include "api/mod.h"

namespace tbn::api {

void configure_template_routes(ApiScope& scope);

}  // namespace tbn::api
