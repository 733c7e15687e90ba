// UTF-8: the one validity rule (shortest forms only, no surrogates, nothing above U+10FFFF),
// the lossy reading and the encoder. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tbn {

// The length of the valid sequence that starts at byte `at`, or 0 when none starts there.
// REQUIRES: at < text.size().
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// The offset of the first byte that does not belong to valid UTF-8; npos when all do.
std::size_t invalid_utf8_offset(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The longest start of `text` of at most `max_bytes` bytes that ends between characters: a cut
// never splits a valid sequence (an invalid byte counts as a character of its own).
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// Bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Appends the code point as UTF-8. REQUIRES: ch <= 0x10FFFF.
void append_utf8(std::string& out, char32_t ch);

}  // namespace tbn
