/*
 * Decides whether a request may enter a route. The checks run in a fixed order and the first
 * failure is the answer: identity with 401, then superuser and permission with 403. The permission
 * step is also callable alone.
 */
#include "api/request_auth.h"

#include "api/responses.h"
#include "util/error.h"

namespace tbn {
namespace {

std::string_view refusal_text(TokenRefusal refusal, AuthFailure failure) {
    // Under Uniform all three failures read alike, so the caller cannot tell a rejected token from
    // a disabled user.
    if (refusal == TokenRefusal::Uniform) return "No authentication token provided";
    switch (failure) {
        case AuthFailure::no_token: return "No authentication token provided";
        case AuthFailure::invalid_token: return "Invalid authentication token";
        case AuthFailure::no_user: break;
    }
    return "User not found or disabled";
}

}  // namespace

Fallible<store::AuthUser, api::ApiError> authenticate(api::AppState& state,
                                                      const http::Request& request,
                                                      SignInRule rule) {
    auto user = user_of_request(request, *state.db);
    if (!user) return api::api_error(401, std::string(refusal_text(rule.refusal, user.error())));
    if (rule.superuser_only && !user->is_superuser) {
        return api::api_error(403, "Insufficient permissions");
    }
    // An empty permission means that the rule asks for none. With permission_after_body set, a
    // user returned from here has not passed that check yet: the route must call
    // require_permission itself.
    if (!rule.permission.empty() && !rule.permission_after_body) {
        if (auto allowed = require_permission(*user, rule.permission); !allowed) {
            return std::unexpected(allowed.error());
        }
    }
    return *std::move(user);
}

Fallible<void, api::ApiError> require_permission(const store::AuthUser& user,
                                                 std::string_view permission) {
    if (has_permission(user, permission)) return {};
    return api::api_error(403, "Insufficient permissions");
}

}  // namespace tbn
