// Request authentication: the bearer token of a request turned into the signed-in `AuthUser`.
// Thread-safe; both functions take the database lock themselves, so call them without it.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "api/mod.h"
#include "auth/users.h"
#include "http/request.h"

namespace tbn {

// 401 "No authentication token provided" / "Invalid authentication token" /
// "User not found or disabled".
std::expected<AuthUser, api::ApiError> authenticate(api::AppState& state,
                                                    const http::Request& request);
// `authenticate`, then `require_permission`: what most handlers open with.
std::expected<AuthUser, api::ApiError> authenticate_with_permission(api::AppState& state,
                                                                    const http::Request& request,
                                                                    std::string_view permission);
// The same steps without answers: the active user, or none for every failure. The token is the
// header's rest after "Bearer " untrimmed.
std::optional<AuthUser> extract_bearer_token(const http::Request& request, SharedDb& db);

}  // namespace tbn
