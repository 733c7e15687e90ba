#include "api/datasource_api.h"

namespace tbn::api {

void configure_datasource_routes(ApiScope&) {}

}  // namespace tbn::api
