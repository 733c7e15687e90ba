#include "api/velkapp_api.h"

namespace tbn::api {

void configure_app_routes(ApiScope&) {}

}  // namespace tbn::api
