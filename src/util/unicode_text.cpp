/*
 * Measures, cuts, trims and case-maps UTF-8 text with ICU. One walker, for_each_char, visits each
 * character with its byte start and end, and the decoding, counting and cutting functions differ
 * in what they do on a visit, so they agree on how many characters an invalid sequence makes.
 * Trimming, cutting and splitting return views into the caller's text, which must outlive them.
 */
#include "util/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "util/utf8.h"

namespace tbn {

namespace {

// Invalid bytes decode to a negative code point, which becomes U+FFFD.
template <class F>
void for_each_char(std::string_view text, F&& visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // ICU's offsets are signed 32-bit, so a text must not exceed INT32_MAX bytes.
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 ch = 0;
        // Moves `i` past the character, so its bytes are [start, i): an "é" at offset 0 is visited
        // with 0 and 2.
        U8_NEXT(bytes, i, length, ch);
        visit(ch < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(ch),
              static_cast<std::size_t>(start), static_cast<std::size_t>(i));
    }
}

// Goes through UTF-16, where ICU does its full mapping; the length may change, as "ß" becomes "SS"
// in upper case. The root locale keeps the result the same on every machine.
std::string map_case(std::string_view text, bool upper) {
    auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    if (upper) {
        unicode.toUpper(icu::Locale::getRoot());
    } else {
        unicode.toLower(icu::Locale::getRoot());
    }
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

}  // namespace

std::u32string decode_utf8(std::string_view text) {
    std::u32string chars;
    // A character takes at least one byte, so this is enough for any text.
    chars.reserve(text.size());
    for_each_char(text, [&](char32_t ch, std::size_t, std::size_t) { chars.push_back(ch); });
    return chars;
}

std::string encode_utf8(std::u32string_view chars) {
    std::string out;
    out.reserve(chars.size());
    for (char32_t ch : chars) append_utf8(out, ch);
    return out;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for_each_char(text, [&](char32_t, std::size_t, std::size_t) { ++count; });
    return count;
}

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for_each_char(text,
                  [&](char32_t ch, std::size_t, std::size_t) { units += ch > 0xFFFF ? 2 : 1; });
    return units;
}

std::string_view char_prefix(std::string_view text, std::size_t max_chars) {
    std::size_t end = 0;
    std::size_t count = 0;
    // The walk runs on to the end of the text, but `end` stops moving after `max_chars` visits:
    // "añb" cut to 2 ends at byte 3. A limit of 0 gives an empty view.
    for_each_char(text, [&](char32_t, std::size_t, std::size_t next) {
        if (count++ < max_chars) end = next;
    });
    return text.substr(0, end);
}

bool is_white_space(char32_t ch) {
    return u_isUWhiteSpace(static_cast<UChar32>(ch)) != 0;
}

// Notes the start of the first visible character and the end of the last: " a b " gives 1 and 4,
// so "a b". Inner blanks stay, and a text of blanks alone leaves `first` at the size and `last` at
// 0, which means empty.
std::string_view trim_text(std::string_view text) {
    std::size_t first = text.size();
    std::size_t last = 0;
    for_each_char(text, [&](char32_t ch, std::size_t start, std::size_t end) {
        if (is_white_space(ch)) return;
        first = std::min(first, start);
        last = end;
    });
    return first >= last ? std::string_view{} : text.substr(first, last - first);
}

std::u32string_view trim_chars(std::u32string_view chars) {
    while (!chars.empty() && is_white_space(chars.front())) chars.remove_prefix(1);
    while (!chars.empty() && is_white_space(chars.back())) chars.remove_suffix(1);
    return chars;
}

std::string to_lower_text(std::string_view text) {
    return map_case(text, false);
}
std::string to_upper_text(std::string_view text) {
    return map_case(text, true);
}

std::vector<std::string_view> split_trimmed(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (std::size_t pos = 0;;) {
        const std::size_t hit = text.find(separator, pos);
        // Without a further separator the count is npos, which takes the rest. After a final
        // separator `pos` equals the size, still valid for substr, so "a, b," gives "a", "b" and
        // "".
        pieces.push_back(
            trim_text(text.substr(pos, hit == std::string_view::npos ? hit : hit - pos)));
        if (hit == std::string_view::npos) return pieces;
        pos = hit + 1;
    }
}

}  // namespace tbn
