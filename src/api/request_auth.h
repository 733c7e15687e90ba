// The sign-in check of a request: one checker, under the rule of the route's class, that answers
// the signed-in user or the refusal worded as the answer (401, then 403 "Insufficient
// permissions"). Thread-safe; call without the lock.
#pragma once

#include <expected>
#include <string_view>

#include "api/handler.h"
#include "auth/authenticate.h"

namespace tbn {

// How a request without an active user is refused: `Reasoned` says why with one of the 401 texts
// "No authentication token provided" / "Invalid authentication token" / "User not found or
// disabled"; `Uniform` answers every such request with the first.
enum class SignInRefusal { Reasoned, Uniform };

// What a class of routes asks of its caller: the refusal, then the superuser flag or a
// permission (superusers hold every permission).
struct SignInRule {
    SignInRefusal refusal = SignInRefusal::Reasoned;
    bool superuser_only = false;
    std::string_view permission;  // "" when none is needed
};

// The browser's routes, and the older companion-app routes (profile, messages, report groups,
// icons, versions): reasoned refusals.
constexpr SignInRule browser_route(std::string_view permission = {}) {
    return {.refusal = SignInRefusal::Reasoned, .superuser_only = false, .permission = permission};
}
constexpr SignInRule older_app_route(std::string_view permission = {}) {
    return browser_route(permission);
}
// The older app administration routes of data sources: reasoned refusals, then superusers only.
inline constexpr SignInRule kOlderAppAdminRoute{
    .refusal = SignInRefusal::Reasoned, .superuser_only = true, .permission = {}};
// The newer app routes (reports, grants, message deletion, version upload): uniform refusals.
constexpr SignInRule newer_app_route(std::string_view permission = {}) {
    return {.refusal = SignInRefusal::Uniform, .superuser_only = false, .permission = permission};
}
// The newer app administration routes: uniform refusals, then superusers only.
inline constexpr SignInRule kAppAdminRoute{
    .refusal = SignInRefusal::Uniform, .superuser_only = true, .permission = {}};

// The signed-in user as `rule` admits them.
std::expected<AuthUser, api::ApiError> authenticate(api::AppState& state,
                                                    const http::Request& request,
                                                    SignInRule rule = browser_route());
// The permission half of a rule, for a route that reads its body before it checks: superusers
// pass; others need the exact text in their role's list; else 403 "Insufficient permissions".
std::expected<void, api::ApiError> require_permission(const AuthUser& user,
                                                      std::string_view permission);

}  // namespace tbn
