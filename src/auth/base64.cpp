/*
 * Converts bytes to Base64 text and back by shifting them through an integer six bits at a time.
 * Encoding picks characters by value from one of two alphabets, which differ in their last two
 * characters; decoding goes through a reverse table per alphabet, built at the first decode and
 * only read after that. Whatever rule a text breaks, decoding gives the same empty optional.
 */
#include "auth/base64.h"

#include <array>
#include <cstdint>

namespace tbn {
namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string_view alphabet_chars(Base64Alphabet alphabet) {
    return alphabet == Base64Alphabet::standard ? kStandard : kUrlSafe;
}

// Reverse table: 0..63 for alphabet characters, -1 otherwise.
std::array<std::int8_t, 256> reverse_table(Base64Alphabet alphabet) {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    const auto chars = alphabet_chars(alphabet);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        table[static_cast<unsigned char>(chars[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

}  // namespace

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet, Base64Padding padding) {
    const auto chars = alphabet_chars(alphabet);
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16 |
                                static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                                static_cast<std::uint8_t>(bytes[i + 2]);
        out += chars[n >> 18 & 63];
        out += chars[n >> 12 & 63];
        out += chars[n >> 6 & 63];
        out += chars[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 0) return out;
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    // A single last byte 'M' (0x4D) gives the values 19 and 16, so "TQ", and padding adds "==".
    // Two last bytes give three characters and one '='.
    out += chars[n >> 18 & 63];
    out += chars[n >> 12 & 63];
    if (rest == 2) out += chars[n >> 6 & 63];
    if (padding == Base64Padding::padded) out.append(3 - rest, '=');
    return out;
}

std::optional<std::string> base64_decode(std::string_view text, Base64Alphabet alphabet,
                                         Base64Padding padding) {
    static const auto standard_table = reverse_table(Base64Alphabet::standard);
    static const auto url_table = reverse_table(Base64Alphabet::url_safe);
    const auto& table = alphabet == Base64Alphabet::standard ? standard_table : url_table;

    if (padding == Base64Padding::padded) {
        if (text.size() % 4 != 0) return std::nullopt;
        // At most two '=' are taken off. A third one stays in the text and is refused as a
        // character outside the alphabet.
        std::size_t pads = 0;
        while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
        text.remove_suffix(pads);
    }
    // Two or three characters left over carry one or two bytes, but a single one holds just six
    // bits, less than a byte.
    if (text.size() % 4 == 1) return std::nullopt;

    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (const char c : text) {
        // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
        const int v = table[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;
        // At most 12 bits are pending here, so the mask drops only bits already written out. "TQ"
        // leaves 0x4D0: the upper eight bits give 0x4D and the four left over are zero, while "TR"
        // would leave a 1 there and be refused.
        acc = (acc << 6 | static_cast<std::uint32_t>(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>(acc >> bits & 0xFF);
        }
    }
    // The bits left over must be zero, or two texts would decode to the same bytes.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

}  // namespace tbn
