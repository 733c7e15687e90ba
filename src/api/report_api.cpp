#include "api/report_api.h"

namespace tbn::api {

void configure_report_routes(ApiScope&) {}

}  // namespace tbn::api
