#include "util/json_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "util/utf8.h"

namespace tbn {

namespace {

// Writes the JSON form of a character that needs one; returns its length (2 or 6).
std::size_t write_escape(char* dest, unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    // Pairs of a character and the letter of its short form.
    static constexpr std::string_view short_forms = "\"\"\\\\\bb\ff\nn\rr\tt";
    dest[0] = '\\';
    for (std::size_t i = 0; i < short_forms.size(); i += 2)
        if (c == static_cast<unsigned char>(short_forms[i])) {
            dest[1] = short_forms[i + 1];
            return 2;
        }
    dest[1] = 'u';
    dest[2] = '0';
    dest[3] = '0';
    dest[4] = hex[c >> 4];
    dest[5] = hex[c & 0xF];
    return 6;
}

// The bytes a JSON string escapes: quotes, backslashes and control characters.
constexpr std::array<bool, 256> escaped_bytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table['"'] = table['\\'] = true;
    return table;
}();

// Whether any of eight bytes needs an escape: a quote, a backslash or a control character.
bool needs_escape(const char* at) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7FULL;
    std::uint64_t x = 0;
    std::memcpy(&x, at, 8);
    // The high bit of each byte that is zero, exactly (no borrow from a neighbour).
    auto zero_bytes = [&](std::uint64_t v) { return ~(((v & lows) + lows) | v | lows); };
    std::uint64_t below_space = ~(((x & lows) + ones * (0x80 - 0x20)) | x | lows);
    return (zero_bytes(x ^ (ones * '"')) | zero_bytes(x ^ (ones * '\\')) | below_space) != 0;
}

// REQUIRES: valid UTF-8. Long texts (a sheet's HTML) are mostly plain: they are looked at eight
// bytes at a time, and a block that holds something to escape is copied byte by byte.
void append_escaped(std::string& out, std::string_view text) {
    std::size_t clean = 0;  // start of the run not yet copied
    char escape[6];
    auto look_at = [&](std::size_t i) {
        if (!escaped_bytes[static_cast<unsigned char>(text[i])]) return;
        out.append(text.substr(clean, i - clean));
        out.append(escape, write_escape(escape, static_cast<unsigned char>(text[i])));
        clean = i + 1;
    };
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8)
        if (needs_escape(text.data() + i))
            for (std::size_t k = i; k < i + 8; ++k) look_at(k);
    for (; i < text.size(); ++i) look_at(i);
    out.append(text.substr(clean));
}

}  // namespace

void append_json_escaped(std::string& out, std::string_view text) {
    // Most texts of a sheet are short and plain ASCII: those go in as they are.
    auto plain_ascii = [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
    };
    if (std::all_of(text.begin(), text.end(), plain_ascii)) {
        out += text;
        return;
    }
    if (invalid_utf8_offset(text) == std::string_view::npos)
        append_escaped(out, text);
    else
        append_escaped(out, utf8_lossy(text));
}

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    append_json_escaped(out, text);
    out += '"';
}

std::string json_dump(const nlohmann::ordered_json& value, int indent) {
    return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tbn
