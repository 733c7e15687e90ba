// The answers of the dataset data preview and of the app's SQL trial: the request's row limit
// read from the body, and rows as JSON objects. Stateless.
#pragma once

#include <cstdint>
#include <optional>

#include "api/handler.h"
#include "util/dataframe.h"

namespace tbn::api {

// One object per row, member per column name (a repeated name keeps its first place and the
// later column's cell).
Json preview_rows_json(const DataFrame& frame);

// The body's `max_rows` read through its text as a signed integer, else `fallback`.
std::int64_t preview_row_limit(const Json& body, std::int64_t fallback);
// The same, none without a readable member.
std::optional<std::int64_t> requested_row_limit(const Json& body);

}  // namespace tbn::api
