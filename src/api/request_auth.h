// The signed-in user of a request as handlers need it: the failures of authentication and of
// the permission check worded as their answers (401, 403). Thread-safe; call without the lock.
#pragma once

#include <expected>
#include <string_view>

#include "api/mod.h"
#include "auth/authenticate.h"

namespace tbn {

// 401 "No authentication token provided" / "Invalid authentication token" /
// "User not found or disabled".
std::expected<AuthUser, api::ApiError> authenticate(api::AppState& state,
                                                    const http::Request& request);
// `authenticate`, then `require_permission`: what most handlers open with.
std::expected<AuthUser, api::ApiError> authenticate_with_permission(api::AppState& state,
                                                                    const http::Request& request,
                                                                    std::string_view permission);
// Superusers pass; others need the exact text in their role's list; else 403
// "Insufficient permissions".
std::expected<void, api::ApiError> require_permission(const AuthUser& user,
                                                      std::string_view permission);

}  // namespace tbn
