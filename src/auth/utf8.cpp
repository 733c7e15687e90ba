#include "auth/utf8.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace tbn {
namespace {

// Walks the bytes code point by code point; `on_invalid` is told of each ill-formed sequence
// (ICU consumes its maximal subpart, so one U+FFFD stands for one broken sequence).
template <class OnValid, class OnInvalid>
void walk_utf8(std::string_view bytes, OnValid on_valid, OnInvalid on_invalid) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            on_invalid();
        } else {
            on_valid(
                bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    bool valid = true;
    walk_utf8(
        bytes, [](std::string_view) {}, [&] { valid = false; });
    return valid;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    walk_utf8(
        bytes, [&](std::string_view piece) { out += piece; }, [&] { out += "\xEF\xBF\xBD"; });
    return out;
}

}  // namespace tbn
