// Base64 of RFC 4648 in its two alphabets, with strict (canonical) decoding: a text decodes only
// when re-encoding the bytes gives the same text back. Stateless and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tbn {

enum class Base64Alphabet { standard, url_safe };
enum class Base64Padding { padded, unpadded };

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet, Base64Padding padding);

// Refuses characters outside the alphabet, padding that is missing, misplaced or superfluous
// (for `padded`) or present at all (for `unpadded`), and non-zero unused trailing bits.
std::optional<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet,
                                         Base64Padding padding);

}  // namespace tbn
