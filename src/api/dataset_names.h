// The one rule for a dataset's name, shared by the browser's and the app's dataset routes.
// Stateless.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "api/responses.h"
#include "store/db.h"

namespace tbn::api {

// 400 naming `name` when it would name a second dataset of the caller's (`store::
// dataset_name_taken`); `renamed_id` 0 for a creation. The empty name, which no marker can
// name, is never refused.
std::expected<void, ApiError> refuse_taken_dataset_name(Db& db, std::string_view name,
                                                        std::int64_t caller_id,
                                                        std::int64_t renamed_id = 0);

}  // namespace tbn::api
