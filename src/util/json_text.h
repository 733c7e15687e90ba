// JSON written straight out as text, for answers too large to build as a tree first: a
// workbook preview of 10000 rows would need hundreds of thousands of nodes. Pure; any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tbn {

// A JSON value kept as its text.
struct JsonText {
    std::string text;

    // The value as a tree, for callers that look inside.
    nlohmann::ordered_json parse() const { return nlohmann::ordered_json::parse(text); }
};

// Appends the text as a JSON string, quotes included, escaped as the server's JSON answers
// escape strings; invalid UTF-8 becomes U+FFFD.
void append_json_string(std::string& out, std::string_view text);

// The same without the quotes: the text as the inside of a JSON string.
void append_json_escaped(std::string& out, std::string_view text);

// The text of the member `key` of the JSON object `object_text`, at its top level, as it stands
// there (the last one when repeated); none when the text is no object or lacks the member. The
// key is compared with the member name as written, escapes and all. Never reads past the end.
std::optional<std::string_view> json_member_text(std::string_view object_text,
                                                 std::string_view key);

// The texts of the elements of the JSON array `array_text`, as they stand there; none when the
// text is no array or is cut off. Never reads past the end.
std::optional<std::vector<std::string_view>> json_array_elements(std::string_view array_text);

// The value as the server writes JSON: compact (or indented by `indent` blanks), UTF-8 kept,
// invalid UTF-8 replaced, never throwing.
std::string json_dump(const nlohmann::ordered_json& value, int indent = -1);

}  // namespace tbn
