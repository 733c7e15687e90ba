// What one marker yields against live data, for the marker-alias page: aliases expanded, the
// first marker parsed, its dataset run and FILTER, COLUMN, VALUE, SUM and ROWCOUNT applied.
// Thread-safe; takes the database lock itself, never while the external query runs.
#pragma once

#include <expected>

#include "api/handler.h"
#include "auth/users.h"

namespace tbn::api {

// The preview result ("single", "table" or "empty") for a body with `marker_text` and `params`.
// Only datasets `user` may use are run; any other answers like a missing one.
std::expected<Json, ApiError> evaluate_alias_preview(AppState& state, const AuthUser& user,
                                                     const Json& body);

}  // namespace tbn::api
