// HTML escaping (also inside a JSON string), the preview's white-space trimming and UTF-8
// walking. Pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tbn {

// Appends the text with & < > " and ' escaped: safe in element content and quoted attributes.
void append_html_escaped(std::string& out, std::string_view text);

// The same, then escaped as the inside of a JSON string, in one pass; invalid UTF-8 becomes
// U+FFFD.
void append_html_escaped_json(std::string& out, std::string_view text);

// Trims ASCII white space and the Unicode spaces U+00A0 and U+3000.
std::string_view trim_space(std::string_view text);

// Decodes the code point at `pos` and moves `pos` past it; a stray byte reads as itself.
char32_t next_code_point(std::string_view text, std::size_t& pos);

}  // namespace tbn
