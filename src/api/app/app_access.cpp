/*
 * Checks a sent name against the signed-in caller's and builds the bare success answer that the
 * header's template also ends in.
 */
#include "api/app/app_access.h"

namespace tbn::api {

Fallible<std::string, ApiError> own_username(const store::AuthUser& user,
                                             const std::optional<std::string>& sent) {
    if (sent && !sent->empty() && *sent != user.username) {
        return api_error(403, "Insufficient permissions");
    }
    return user.username;
}

ApiResult app_success() {
    return json_response(Json{{"success", true}});
}

}  // namespace tbn::api
