#include "api/app/app_access.h"

#include "util/value.h"

namespace tbn::api {

std::expected<std::string, ApiError> own_username(const AuthUser& user,
                                                  const std::optional<std::string>& sent) {
    if (sent && !sent->empty() && *sent != user.username) {
        return api_error(403, "Insufficient permissions");
    }
    return user.username;
}

std::int64_t int_param(const http::Request& request, std::string_view name) {
    return read_int_text(request.param(name)).value_or(0);
}

ApiResult app_success() {
    return json_response(Json{{"success", true}});
}

}  // namespace tbn::api
