#include "api/transfer_api.h"

namespace tbn::api {

void configure_config_routes(ApiScope&) {}

void configure_package_routes(ApiScope&) {}

}  // namespace tbn::api
