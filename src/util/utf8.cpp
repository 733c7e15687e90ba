/*
 * Checks, cuts, repairs and writes UTF-8. utf8_sequence holds the rules for lead bytes and second
 * bytes; utf8_sequence_length applies them to one whole sequence, and the validity scan and the
 * prefix cut step through a text with it. utf8_lossy uses the rules directly, because it needs to
 * know how far a broken sequence got.
 */
#include "util/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "util/check.h"

namespace tbn {

namespace {

// Length of a UTF-8 sequence starting with `lead` and the allowed range of its second byte;
// 0 for a byte that cannot start one.
int utf8_sequence(unsigned char lead, unsigned char& lo, unsigned char& hi) {
    lo = 0x80;
    hi = 0xBF;
    // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    // A lower second byte after E0 would be an overlong form of something below U+0800.
    if (lead == 0xE0) lo = 0xA0;
    // ED followed by A0 or more would encode a surrogate.
    if (lead == 0xED) hi = 0x9F;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    // F0 with less than 90 would be overlong, and F4 with more than 8F would pass U+10FFFF.
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    TBN_DCHECK(at < text.size());
    auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return 1;
    unsigned char lo, hi;
    int len = utf8_sequence(lead, lo, hi);
    // A sequence cut off by the end of the text counts as none.
    if (len == 0 || at + static_cast<std::size_t>(len) > text.size()) return 0;
    for (int k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(text[at + static_cast<std::size_t>(k)]);
        // Only the second byte has a narrowed range: E0 80 80 fails because 80 is below A0.
        if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return 0;
    }
    return static_cast<std::size_t>(len);
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        // An invalid byte has length 0; counting it as 1 keeps the loop moving.
        const std::size_t length = std::max<std::size_t>(utf8_sequence_length(text, end), 1);
        // "aé" with a limit of 2 ends after "a", since 1 + 2 passes the limit.
        if (end + length > max_bytes) break;
        end += length;
    }
    return text.substr(0, end);
}

std::size_t invalid_utf8_offset(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Mostly ASCII: skip it eight bytes at a time.
        for (std::uint64_t block = 0; i + 8 <= text.size(); i += 8) {
            // memcpy reads at any alignment, and the mask tests the top bit of all eight bytes, so
            // byte order does not matter.
            std::memcpy(&block, text.data() + i, 8);
            if ((block & 0x8080808080808080ULL) != 0) break;
        }
        if (i == text.size()) break;
        // Reached with a non-ASCII byte somewhere in the next eight, or with fewer than eight
        // left; single steps lead up to it.
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = utf8_sequence_length(text, i);
        if (len == 0) return i;
        i += len;
    }
    return std::string_view::npos;
}

std::string utf8_lossy(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::size_t i = 0;
    while (i < in.size()) {
        std::size_t ascii = i;
        while (ascii < in.size() && static_cast<unsigned char>(in[ascii]) < 0x80) ++ascii;
        out.append(in.substr(i, ascii - i));
        if ((i = ascii) == in.size()) break;
        auto lead = static_cast<unsigned char>(in[i]);
        unsigned char lo, hi;
        int len = utf8_sequence(lead, lo, hi);
        // A byte that cannot start a sequence has `len` 0, so the loop is skipped and that one
        // byte becomes one replacement.
        std::size_t j = i + 1;
        // Consume the longest valid prefix; it becomes one replacement if incomplete.
        for (int k = 1; k < len && j < in.size(); ++k, ++j) {
            auto c = static_cast<unsigned char>(in[j]);
            if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) break;
        }
        if (len > 0 && j - i == static_cast<std::size_t>(len))
            out.append(in.substr(i, static_cast<std::size_t>(len)));
        else
            out += replacement;
        // The byte that broke a sequence is read afresh: E2 82 41 gives one U+FFFD and then "A".
        i = j;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    return invalid_utf8_offset(bytes) == std::string_view::npos;
}

// Six bits go into each continuation byte and the rest into the lead: U+20AC becomes E2 82 AC.
// Surrogates are not filtered here, so a caller has to replace them first if the output is to pass
// the validity check.
void append_utf8(std::string& out, char32_t ch) {
    TBN_DCHECK(ch <= 0x10FFFF);
    if (ch < 0x80) {
        out.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else if (ch < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
}

}  // namespace tbn
