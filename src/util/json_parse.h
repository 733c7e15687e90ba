// JSON text read into a tree in time linear in its size: the library's own reader looks up every
// member of an ordered object among those before it, so an object of 20,000 members took seconds.
// Pure; any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "util/json.h"

namespace tbn {

struct JsonParseError {
    bool too_deep = false;  // more than `max_depth` arrays and objects open at once
    std::string message;    // the reader's own words for a syntax error
};

// The value the text holds; a repeated member keeps its first place and its last value, as the
// library's reader does. Never throws.
std::expected<Json, JsonParseError> parse_json(std::string_view text, std::size_t max_depth = 256);

}  // namespace tbn
