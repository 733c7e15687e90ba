/*
 * Serves the settings as JSON and stores a changed one. The routes with a key first turn it into
 * its definition through known_setting, which answers 404 for an unknown key, and then read or
 * save the value through the service. The list and the single reply share setting_item, so both
 * show the same fields.
 */
#include "api/settings_api.h"

#include "api/json_array.h"
#include "api/record_statements.h"
#include "api/service_errors.h"
#include "util/value.h"

namespace tbn::api {
namespace {

using service::SettingDefinition;

// Decides only where "value" is added: after "max" for List, right after "key" for Single.
enum class ItemOrder { List, Single };

Json setting_item(const service::SettingValue& setting, ItemOrder order) {
    const SettingDefinition& d = *setting.definition;
    Json item = Json::object();
    item["key"] = std::string(d.key);
    if (order == ItemOrder::Single) item["value"] = setting.value;
    item["label"] = std::string(d.label);
    item["type"] = std::string(d.type);
    item["min"] = d.min;
    item["max"] = d.max;
    if (order == ItemOrder::List) item["value"] = setting.value;
    // Sent as text: a default of 30 becomes "30".
    item["default"] = std::to_string(d.default_value);
    return item;
}

// Returns a pointer to the service's definition, not a copy, and it is not null on success.
Fallible<const SettingDefinition*, ApiError> known_setting(const http::Request& request) {
    const auto* definition = service::find_setting_definition(request.param("key"));
    if (!definition) return api_error(404, "Unknown configuration item");
    return definition;
}

}  // namespace

Json setting_list_item(const service::SettingValue& setting) {
    return setting_item(setting, ItemOrder::List);
}

Fallible<std::int64_t, ApiError> setting_number(std::string_view text) {
    const auto value = read_int_text(text);
    if (!value) return api_error(400, "Value must be an integer");
    return *value;
}

ApiResult list_settings(AppState& state, const store::AuthUser&, PathIds, http::Request&) {
    return data_array_reply(service::setting_values(*state.db), setting_list_item);
}

ApiResult get_setting(AppState& state, const store::AuthUser&, PathIds, http::Request& request) {
    auto definition = known_setting(request);
    if (!definition) return std::unexpected(definition.error());
    auto value = service::setting_value(*state.db, **definition);
    if (!value) return service_failure(value.error());
    const service::SettingValue setting{*definition, *std::move(value)};
    return data_reply(setting_item(setting, ItemOrder::Single));
}

ApiResult update_setting(AppState& state, const store::AuthUser&, PathIds, http::Request& request) {
    // The key is checked before the body is parsed, so an unknown key answers 404 even when the
    // body is no JSON.
    auto definition = known_setting(request);
    if (!definition) return std::unexpected(definition.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    auto number = setting_number(string_member(*body, "value"));
    if (!number) return std::unexpected(number.error());
    // A number outside the setting's range is to be refused here, and that error goes back to the
    // caller.
    auto stored =
        service::save_setting(*state.db, **definition, *number, service::OutOfRange::Refuse);
    if (!stored) return service_failure(stored.error());
    // Replies with the value the service returned, not with the number from the request.
    return data_reply(Json{{"key", std::string((*definition)->key)}, {"value", *stored}});
}

}  // namespace tbn::api
