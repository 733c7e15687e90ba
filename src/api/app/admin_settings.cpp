/*
 * Lists the settings and saves one of them for the app. The item shape of the list comes from
 * setting_list_item, and the service does the storing.
 */
#include "api/app/admin_settings.h"

#include "api/app/app_access.h"
#include "api/body_members.h"
#include "api/json_array.h"
#include "api/settings_api.h"
#include "util/value.h"

namespace tbn::api {

ApiResult app_admin_list_settings(AppState& state, const store::AuthUser&, PathIds,
                                  http::Request&) {
    return json_array_response(service::setting_values(*state.db), setting_list_item);
}

// Unlike the browser's route, a value out of range is moved into it rather than refused.
ApiResult app_admin_update_setting(AppState& state, const store::AuthUser&, PathIds,
                                   http::Request& request) {
    // The key is looked up before the body is read, so an unknown key answers 404 even when the
    // body is malformed.
    const auto* definition = service::find_setting_definition(request.param("key"));
    if (!definition) return api_error(404, "Unknown setting");
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto text = string_member(*body, "value");
    // The value is read as text and then as an integer: text that is no integer is refused with
    // 400, while a readable number outside the range still goes on to be saved.
    const auto number = service::read_setting_number(text);
    if (!number) return api_error(400, "Must be an integer");
    return app_success(
        service::save_setting(*state.db, *definition, *number, service::OutOfRange::Clamp));
}

}  // namespace tbn::api
