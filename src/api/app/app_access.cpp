#include "api/app/app_access.h"

#include "api/record_statements.h"
#include "api/request_auth.h"
#include "util/value.h"

namespace tbn::api {

std::expected<AuthUser, ApiError> authenticated_app_user(AppState& state,
                                                         const http::Request& request) {
    return authenticate(state, request);
}

std::expected<AuthUser, ApiError> authenticated_app_superuser(AppState& state,
                                                              const http::Request& request) {
    auto user = authenticate(state, request);
    if (user && !user->is_superuser) return api_error(403, "Insufficient permissions");
    return user;
}

std::expected<std::string, ApiError> own_username(const AuthUser& user,
                                                  const std::optional<std::string>& sent) {
    if (sent && !sent->empty() && *sent != user.username) {
        return api_error(403, "Insufficient permissions");
    }
    return user.username;
}

std::optional<std::string> text_member(const Json& body, std::string_view key) {
    const Json* value = find_member(body, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

const Json* given_member(const Json& body, std::string_view key) {
    const Json* value = find_member(body, key);
    return value && !value->is_null() ? value : nullptr;
}

std::optional<std::string> given_text(const Json& body, std::string_view key,
                                      std::string_view fallback) {
    const Json* value = given_member(body, key);
    if (!value) return std::nullopt;
    return value->is_string() ? value->get<std::string>() : std::string(fallback);
}

std::int64_t int_param(const http::Request& request, std::string_view name) {
    return read_int_text(request.param(name)).value_or(0);
}

std::expected<AuthUser, ApiError> app_caller(AppState& state, const http::Request& request) {
    auto user = authenticate(state, request);
    if (!user) return api_error(401, "No authentication token provided");
    return user;
}

std::expected<AuthUser, ApiError> app_admin_caller(AppState& state, const http::Request& request) {
    auto user = app_caller(state, request);
    if (user && !user->is_superuser) return api_error(403, "Insufficient permissions");
    return user;
}

std::expected<AuthUser, ApiError> app_caller_with(AppState& state, const http::Request& request,
                                                  std::string_view permission) {
    auto user = app_caller(state, request);
    if (!user) return user;
    if (auto allowed = require_permission(*user, permission); !allowed) {
        return std::unexpected(allowed.error());
    }
    return user;
}

ApiResult app_success() { return json_response(Json{{"success", true}}); }

}  // namespace tbn::api
