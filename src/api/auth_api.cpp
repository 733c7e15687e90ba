#include "api/auth_api.h"

namespace tbn::api {

void configure_auth_routes(ApiScope&) {}

}  // namespace tbn::api
