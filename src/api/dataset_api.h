// Dataset records, parameters, previews and resolved SQL under "/api/datasets".
#pragma once

#include "api/mod.h"

namespace tbn::api {

void configure_dataset_routes(ApiScope& scope);

}  // namespace tbn::api
