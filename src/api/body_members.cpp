/*
 * Looks up members of a parsed body and gives a fallback or none for a wrong type instead of
 * letting the JSON library throw. The readers by key all go through `find_member`, and the typed
 * ones test the type before converting. Returned pointers lead into the body, so they hold only
 * while it lives unchanged.
 */
#include "api/body_members.h"

#include <limits>

namespace tbn::api {

const Json* find_member(const Json& body, std::string_view key) {
    if (!body.is_object()) return nullptr;
    const auto it = body.find(key);
    return it == body.end() ? nullptr : &*it;
}

const Json* given_member(const Json& body, std::string_view key) {
    const Json* value = find_member(body, key);
    return value && !value->is_null() ? value : nullptr;
}

std::string string_member(const Json& body, std::string_view key, std::string_view fallback) {
    const Json* value = find_member(body, key);
    return value && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

std::optional<std::string> optional_string_member(const Json& body, std::string_view key) {
    const Json* value = find_member(body, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::string> given_string_member(const Json& body, std::string_view key,
                                               std::string_view fallback) {
    // A null gives none here, where `string_member` would give the fallback; a number such as 7
    // gives the fallback in both.
    const Json* value = given_member(body, key);
    if (!value) return std::nullopt;
    return value->is_string() ? value->get<std::string>() : std::string(fallback);
}

std::optional<std::int64_t> int_member(const Json& body, std::string_view key) {
    const Json* value = find_member(body, key);
    if (!value) return std::nullopt;
    return int_value(*value);
}

std::optional<std::int64_t> int_value(const Json& value) {
    // Must come first: `is_number_integer` is true for unsigned numbers too. 9223372036854775808,
    // one above the signed maximum, gives none here instead of wrapping to a negative number.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    // Floating-point numbers end here even when whole, so 5.0 gives none, as does the text "5".
    return std::nullopt;
}

}  // namespace tbn::api
