#include "api/settings_api.h"

#include <fmt/format.h>

#include "api/record_statements.h"
#include "store/settings.h"
#include "util/value.h"

namespace tbn::api {
namespace {

enum class ItemOrder { List, Single };

Json setting_item(const SettingDefinition& d, std::string value, ItemOrder order) {
    Json item = Json::object();
    item["key"] = std::string(d.key);
    if (order == ItemOrder::Single) item["value"] = value;
    item["label"] = std::string(d.label);
    item["type"] = std::string(d.type);
    item["min"] = d.min;
    item["max"] = d.max;
    if (order == ItemOrder::List) item["value"] = value;
    item["default"] = std::string(d.default_value);
    return item;
}

std::expected<const SettingDefinition*, ApiError> known_setting(const http::Request& request) {
    const auto* definition = find_setting_definition(request.param("key"));
    if (!definition) return api_error(404, "Unknown configuration item");
    return definition;
}

}  // namespace

Json setting_list_item(const SettingDefinition& definition, std::string value) {
    return setting_item(definition, std::move(value), ItemOrder::List);
}

const SettingDefinition* find_setting_definition(std::string_view key) {
    for (const auto& definition : kSettingDefinitions) {
        if (definition.key == key) return &definition;
    }
    return nullptr;
}

std::expected<std::string, ApiError> checked_setting_value(const SettingDefinition& definition,
                                                           std::string_view text) {
    const auto value = read_int_text(text);
    if (!value) return api_error(400, "Value must be an integer");
    if (*value < definition.min) {
        return api_error(400, fmt::format("Value cannot be less than {}", definition.min));
    }
    if (*value > definition.max) {
        return api_error(400, fmt::format("Value cannot be greater than {}", definition.max));
    }
    return std::to_string(*value);
}

ApiResult list_settings(AppState& state, const AuthUser&, PathIds, http::Request&) {
    Json items = Json::array();
    auto db = lock_db(*state.db);
    for (const auto& d : kSettingDefinitions) {
        items.push_back(setting_item(d, read_setting(db, d.key, d.default_value), ItemOrder::List));
    }
    return data_reply(std::move(items));
}

ApiResult get_setting(AppState& state, const AuthUser&, PathIds, http::Request& request) {
    auto definition = known_setting(request);
    if (!definition) return std::unexpected(definition.error());
    auto value = [&] {
        auto db = lock_db(*state.db);
        return read_setting(db, (*definition)->key, (*definition)->default_value);
    }();
    return data_reply(setting_item(**definition, std::move(value), ItemOrder::Single));
}

ApiResult update_setting(AppState& state, const AuthUser&, PathIds, http::Request& request) {
    auto definition = known_setting(request);
    if (!definition) return std::unexpected(definition.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    auto stored = checked_setting_value(**definition, string_member(*body, "value"));
    if (!stored) return std::unexpected(stored.error());
    {
        auto db = lock_db(*state.db);
        auto written = write_setting(db, (*definition)->key, *stored);
        if (!written) return db_error(written.error());
    }
    return data_reply(Json{{"key", std::string((*definition)->key)}, {"value", *stored}});
}

}  // namespace tbn::api
