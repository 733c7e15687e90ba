#include "util/html_text.h"

#include <array>

#include "util/json_text.h"
#include "util/utf8.h"
#include "util/value.h"

namespace tbn {

namespace {

// The entity that stands for the character in HTML; "" when it stands as itself.
std::string_view html_entity(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\'': return "&#39;";
        default: return {};
    }
}

// Whether a byte needs more than itself once escaped for HTML and then for JSON.
constexpr std::array<bool, 256> escaped_in_html_or_json = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    for (unsigned char c : {'&', '<', '>', '"', '\'', '\\'}) table[c] = true;
    return table;
}();

}  // namespace

void append_html_escaped(std::string& out, std::string_view text) {
    std::size_t clean = 0;  // start of the run not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view entity = html_entity(text[i]);
        if (entity.empty()) continue;
        out.append(text.substr(clean, i - clean));
        out += entity;
        clean = i + 1;
    }
    out.append(text.substr(clean));
}

void append_html_escaped_json(std::string& out, std::string_view text) {
    if (invalid_utf8_offset(text) != std::string_view::npos) {
        std::string fixed = utf8_lossy(text);
        append_html_escaped_json(out, fixed);
        return;
    }
    std::size_t clean = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!escaped_in_html_or_json[static_cast<unsigned char>(text[i])]) continue;
        out.append(text.substr(clean, i - clean));
        // No entity holds a character that JSON escapes.
        if (std::string_view entity = html_entity(text[i]); !entity.empty())
            out += entity;
        else
            append_json_escaped(out, text.substr(i, 1));
        clean = i + 1;
    }
    out.append(text.substr(clean));
}

namespace {

// The bytes of the space at the front, or at the back, of `s`: an ASCII blank, a no-break or an
// ideographic space; 0 when there is none.
std::size_t edge_space(std::string_view s, bool back) {
    if (s.empty()) return 0;
    const char c = back ? s.back() : s.front();
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (std::string_view space :
         {std::string_view("\xC2\xA0"), std::string_view("\xE3\x80\x80")}) {
        if (back ? s.ends_with(space) : s.starts_with(space)) return space.size();
    }
    return 0;
}

}  // namespace

std::string_view trim_space(std::string_view text) {
    while (std::size_t n = edge_space(text, false)) text.remove_prefix(n);
    while (std::size_t n = edge_space(text, true)) text.remove_suffix(n);
    return text;
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    std::size_t length = lead < 0x80    ? 1
                         : lead >= 0xF0 ? 4
                         : lead >= 0xE0 ? 3
                         : lead >= 0xC0 ? 2
                                        : 0;
    if (length <= 1 || pos + length > text.size()) {
        ++pos;
        return lead;
    }
    char32_t cp = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            ++pos;
            return lead;
        }
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    pos += length;
    return cp;
}

}  // namespace tbn
