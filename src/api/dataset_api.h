// Dataset records, parameters, previews and resolved SQL under "/api/datasets".
#pragma once

#include "api/mod.h"

namespace tbn::api {

void configure_dataset_routes(ApiScope& scope);

// POST "/{ds_id}/preview": runs the query on its own thread (dataset_preview.cpp).
ApiResult preview_dataset(AppState& state, http::Request& request);

}  // namespace tbn::api
