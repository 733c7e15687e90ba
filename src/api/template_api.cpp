#include "api/template_api.h"

namespace tbn::api {

void configure_template_routes(ApiScope&) {}

}  // namespace tbn::api
