#include "api/request_auth.h"

#include "api/responses.h"

namespace tbn {

std::expected<AuthUser, api::ApiError> authenticate(api::AppState& state,
                                                    const http::Request& request) {
    auto user = user_of_request(request, *state.db);
    if (user) return *std::move(user);
    switch (user.error()) {
        case AuthFailure::no_token:
            return api::api_error(401, "No authentication token provided");
        case AuthFailure::invalid_token:
            return api::api_error(401, "Invalid authentication token");
        case AuthFailure::no_user:
            break;
    }
    return api::api_error(401, "User not found or disabled");
}

std::expected<AuthUser, api::ApiError> authenticate_with_permission(api::AppState& state,
                                                                    const http::Request& request,
                                                                    std::string_view permission) {
    auto user = authenticate(state, request);
    if (!user) return user;
    if (auto allowed = require_permission(*user, permission); !allowed) {
        return std::unexpected(allowed.error());
    }
    return user;
}

std::expected<void, api::ApiError> require_permission(const AuthUser& user,
                                                      std::string_view permission) {
    if (has_permission(user, permission)) return {};
    return api::api_error(403, "Insufficient permissions");
}

}  // namespace tbn
