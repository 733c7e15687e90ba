// Sign-in, registration and profile routes under "/api/auth".
#pragma once

#include "api/mod.h"

namespace tbn::api {

void configure_auth_routes(ApiScope& scope);

}  // namespace tbn::api
