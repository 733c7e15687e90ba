// JSON text read into a tree in time linear in its size: the library's own reader looks up every
// member of an ordered object among those before it, so an object of 20,000 members took seconds.
// Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json.h"

namespace tbn {

// The nesting every JSON input may have.
inline constexpr std::size_t kMaxJsonDepth = 256;

struct JsonParseError {
    bool too_deep = false;  // more than `max_depth` arrays and objects open at once
    bool too_many = false;  // an array or object of more than `max_members` members
    std::string crowded;    // with `too_many`: the name of the member holding it ("" if none)
    std::string message;    // the reader's own words for a syntax error
};

// The value the text holds; a repeated member keeps its first place and its last value, as the
// library's reader does; reading stops at the first container over `max_members`. Never throws.
Fallible<Json, JsonParseError> parse_json(std::string_view text,
                                          std::size_t max_depth = kMaxJsonDepth,
                                          std::size_t max_members = SIZE_MAX);

}  // namespace tbn
