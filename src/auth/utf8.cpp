/*
 * Steps through the bytes one code point at a time with ICU and stops at the first ill-formed
 * sequence; empty input counts as valid.
 */
#include "auth/utf8.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace tbn {

bool is_valid_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);  // negative for ill-formed, overlong and surrogate sequences
        if (c < 0) return false;
    }
    return true;
}

}  // namespace tbn
