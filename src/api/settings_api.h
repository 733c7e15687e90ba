// The known run-time settings (the preview limits) with their bounds and defaults, and the
// handlers of "/api/settings". Stateless; the handlers take the database lock themselves.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "api/handler.h"

namespace tbn::api {

struct SettingDefinition {
    std::string_view key, label, type;
    std::int64_t min, max;
    std::string_view default_value;
};

inline constexpr std::array<SettingDefinition, 2> kSettingDefinitions = {{
    {"preview_timeout", "Data preview timeout (seconds)", "int", 10, 3600, "120"},
    {"preview_max_rows", "Max preview rows (0 = show all)", "int", 0, 100000, "100"},
}};

// Exact key comparison; none for any other key.
const SettingDefinition* find_setting_definition(std::string_view key);

// The listed form: key, label, type, min, max, value, default.
Json setting_list_item(const SettingDefinition& definition, std::string value);

// The text to store for `text`, or the 400 that refuses it.
std::expected<std::string, ApiError> checked_setting_value(const SettingDefinition& definition,
                                                           std::string_view text);

ApiResult list_settings(AppState& state, const AuthUser& caller, PathIds ids,
                        http::Request& request);
ApiResult get_setting(AppState& state, const AuthUser& caller, PathIds ids, http::Request& request);
// Superusers only.
ApiResult update_setting(AppState& state, const AuthUser& caller, PathIds ids,
                         http::Request& request);

}  // namespace tbn::api
