#include "api/dataset_api.h"

namespace tbn::api {

void configure_dataset_routes(ApiScope&) {}

}  // namespace tbn::api
