// The readers of members of a JSON request body. A member is present when its key is there (null
// included) and given when present and not null. A body that is no object has no members.
// Stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace tbn::api {

// The member when present (any type, null included), else none.
const Json* find_member(const Json& body, std::string_view key);
// The member when given, else none: a null counts as absent, so it never becomes the text "None".
const Json* given_member(const Json& body, std::string_view key);

// The member when it is a JSON string, else `fallback`.
std::string string_member(const Json& body, std::string_view key, std::string_view fallback = "");
// The member when it is a JSON string, else none.
std::optional<std::string> optional_string_member(const Json& body, std::string_view key);
// None when the member is not given; the member when it is a JSON string, else `fallback`.
std::optional<std::string> given_string_member(const Json& body, std::string_view key,
                                               std::string_view fallback = "");

// The member when it is a JSON integer within the signed 64-bit range, else none.
std::optional<std::int64_t> int_member(const Json& body, std::string_view key);
// The value when it is a JSON integer within the signed 64-bit range, else none.
std::optional<std::int64_t> int_value(const Json& value);

}  // namespace tbn::api
