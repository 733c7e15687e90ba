// Unicode text helpers: UTF-8 decoding, character counts, White_Space trimming and full case
// mapping (ICU). Pure; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tbn {

// The code points of a UTF-8 text; every invalid sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view chars);

// The number of characters (invalid sequences counting one each).
std::size_t char_count(std::string_view text);
// The same as UTF-16 counts them, the way spreadsheet programs do: a character above U+FFFF
// counts two.
std::size_t utf16_length(std::string_view text);
// The first `max_chars` characters of the text (all of it when it has no more).
std::string_view char_prefix(std::string_view text, std::size_t max_chars);

bool is_white_space(char32_t ch);  // Unicode White_Space

// Without leading and trailing White_Space characters.
std::string_view trim_text(std::string_view text);
std::u32string_view trim_chars(std::u32string_view chars);

std::string to_lower_text(std::string_view text);  // full case mapping, root locale
std::string to_upper_text(std::string_view text);

// The pieces between the separators, each trimmed; empty pieces kept. "" gives one piece.
std::vector<std::string_view> split_trimmed(std::string_view text, char separator);

}  // namespace tbn
