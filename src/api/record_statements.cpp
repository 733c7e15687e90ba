#include "api/record_statements.h"

#include <fmt/format.h>

#include <limits>

#include "transfer/transfer_limits.h"
#include "util/value.h"

namespace tbn::api {

std::expected<void, ApiError> refuse_long_members(const Json& body, std::string_view what,
                                                  std::span<const std::string_view> keys) {
    if (auto fits = engine::check_member_lengths(body, what, keys); !fits)
        return api_error(400, fits.error().message);
    return {};
}

std::expected<void, ApiError> refuse_while_referenced(const Result<std::int64_t>& count,
                                                      std::string_view format) {
    if (!count) return db_error(count.error());
    if (*count > 0) return api_error(400, fmt::format(fmt::runtime(format), *count));
    return {};
}

const Json* find_member(const Json& body, std::string_view key) {
    if (!body.is_object()) return nullptr;
    const auto it = body.find(key);
    return it == body.end() ? nullptr : &*it;
}

store::UpdateStatement present_assignments(const Json& body,
                                           std::span<const std::string_view> keys) {
    store::UpdateStatement update;
    for (const auto key : keys) {
        if (const Json* value = find_member(body, key))
            update.assign(key, json_to_sql_value(*value));
    }
    return update;
}

std::string string_member(const Json& body, std::string_view key, std::string_view fallback) {
    const Json* value = find_member(body, key);
    return value && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

std::optional<std::int64_t> int_member(const Json& body, std::string_view key) {
    const Json* value = find_member(body, key);
    if (!value) return std::nullopt;
    return int_value(*value);
}

std::optional<std::int64_t> int_value(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

}  // namespace tbn::api
