// The handlers of "/api/settings" and the settings' JSON forms, which the app's settings routes
// share. Stateless; the settings service takes the database lock.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "api/handler.h"
#include "service/settings.h"
#include "util/error.h"

namespace tbn::api {

// The listed form: key, label, type, min, max, value, default.
Json setting_list_item(const service::SettingValue& setting);

// The whole number a setting's value is sent as, or 400 "Value must be an integer".
Fallible<std::int64_t, ApiError> setting_number(std::string_view text);

SignedInHandlerFn list_settings;
SignedInHandlerFn get_setting;
// Superusers only.
SignedInHandlerFn update_setting;

}  // namespace tbn::api
