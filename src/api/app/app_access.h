// The caller checks the companion-app routes open with, under two rules for a caller that cannot
// be established: the older routes answer with the three 401 texts of `authenticate`, the newer
// ones with the single 401 "No authentication token provided"; then the superuser gate of
// "/api/admin" (403), the rule that a name the app sends must be the caller's own, and integer
// path parameters. Stateless; call without the database lock.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/mod.h"
#include "auth/users.h"

namespace tbn::api {

// The signed-in user, or 401 with one of the three texts of `authenticate`.
std::expected<AuthUser, ApiError> authenticated_app_user(AppState& state,
                                                         const http::Request& request);
// `authenticated_app_user`, then 403 "Insufficient permissions" unless the superuser flag is set.
std::expected<AuthUser, ApiError> authenticated_app_superuser(AppState& state,
                                                              const http::Request& request);

// A name the app sends for the user it acts on: absent or empty stands for the caller, the
// caller's own name (exact) is accepted, any other is 403. Gives the caller's username.
std::expected<std::string, ApiError> own_username(const AuthUser& user,
                                                  const std::optional<std::string>& sent);

// A body member as text when it is a JSON string; none when absent or of another kind.
std::optional<std::string> text_member(const Json& body, std::string_view key);

// A body member that is present and not null: a null counts as absent, so it never becomes the
// text "None".
const Json* given_member(const Json& body, std::string_view key);

// A text key with defaults: none when absent or null, `fallback` when of another type.
std::optional<std::string> given_text(const Json& body, std::string_view key,
                                      std::string_view fallback = "");

// The path parameter `name` as a signed 64-bit integer, once `with_int_param` (record_access.h)
// has let the request through.
std::int64_t int_param(const http::Request& request, std::string_view name);

// The caller check of the report, grant, message deletion, version upload and administration
// routes: any failure to establish an active user is 401 "No authentication token provided".
std::expected<AuthUser, ApiError> app_caller(AppState& state, const http::Request& request);
// `app_caller`, then 403 "Insufficient permissions" unless the superuser flag is set.
std::expected<AuthUser, ApiError> app_admin_caller(AppState& state, const http::Request& request);
// `app_caller`, then 403 "Insufficient permissions" without `permission` (superusers pass).
std::expected<AuthUser, ApiError> app_caller_with(AppState& state, const http::Request& request,
                                                  std::string_view permission);

// The plain action answer {"success": true}.
ApiResult app_success();

}  // namespace tbn::api
