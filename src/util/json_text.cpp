#include "util/json_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "util/check.h"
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

// The text must be valid UTF-8 (checked in debug builds). Long texts (a sheet's HTML) are mostly
// plain: they are looked at eight bytes at a time, and a block that holds something to escape is
// copied byte by byte.
void append_escaped(std::string& out, std::string_view text) {
    TBN_DCHECK(invalid_utf8_offset(text) == std::string_view::npos);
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

namespace {

constexpr std::size_t kNoEnd = std::string_view::npos;

std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() && std::string_view(" \t\r\n").find(text[at]) != kNoEnd) ++at;
    return at;
}

// Just past the string that opens at `at` (a quote), or kNoEnd.
std::size_t string_end(std::string_view text, std::size_t at) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return kNoEnd;
}

// Just past the value that starts at `at`, or kNoEnd.
std::size_t value_end(std::string_view text, std::size_t at) {
    if (at >= text.size()) return kNoEnd;
    if (text[at] == '"') return string_end(text, at);
    if (text[at] != '{' && text[at] != '[') {
        while (at < text.size() && std::string_view(",}] \t\r\n").find(text[at]) == kNoEnd) ++at;
        return at;
    }
    std::size_t depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            i = string_end(text, i);
            if (i == kNoEnd) return kNoEnd;
            --i;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return i + 1;
        }
    }
    return kNoEnd;
}

// Where a list's first item starts, past `open` and blanks; nullopt when the text does not open
// with `open`. `empty` tells a list closed by `close` at once.
std::optional<std::size_t> open_list(std::string_view text, char open, char close, bool& empty) {
    std::size_t at = skip_blanks(text, 0);
    if (at >= text.size() || text[at] != open) return std::nullopt;
    at = skip_blanks(text, at + 1);
    empty = at < text.size() && text[at] == close;
    return at;
}

enum class ListStep { Next, Closed, Broken };

// Past an item that ends at `end`: `close` ends the list; "," moves `at` to the next item.
ListStep step_after_item(std::string_view text, std::size_t end, char close, std::size_t& at) {
    at = skip_blanks(text, end);
    if (at >= text.size()) return ListStep::Broken;
    if (text[at] == close) return ListStep::Closed;
    if (text[at] != ',') return ListStep::Broken;
    at = skip_blanks(text, at + 1);
    return ListStep::Next;
}

}  // namespace

std::optional<std::string_view> json_member_text(std::string_view object_text,
                                                 std::string_view key) {
    bool empty = false;
    const auto first = open_list(object_text, '{', '}', empty);
    if (!first || empty) return std::nullopt;
    std::size_t at = *first;
    std::optional<std::string_view> found;
    while (at < object_text.size() && object_text[at] == '"') {
        const auto name_end = string_end(object_text, at);
        if (name_end == kNoEnd) return std::nullopt;
        const auto name = object_text.substr(at + 1, name_end - at - 2);
        at = skip_blanks(object_text, name_end);
        if (at >= object_text.size() || object_text[at] != ':') return std::nullopt;
        const auto start = skip_blanks(object_text, at + 1);
        const auto end = value_end(object_text, start);
        if (end == kNoEnd || end == start) return std::nullopt;
        if (name == key) found = object_text.substr(start, end - start);
        const auto step = step_after_item(object_text, end, '}', at);
        if (step == ListStep::Closed) return found;
        if (step == ListStep::Broken) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string_view>> json_array_elements(std::string_view array_text) {
    bool empty = false;
    const auto first = open_list(array_text, '[', ']', empty);
    if (!first) return std::nullopt;
    std::vector<std::string_view> elements;
    if (empty) return elements;
    std::size_t at = *first;
    while (at < array_text.size()) {
        const auto end = value_end(array_text, at);
        if (end == kNoEnd || end == at) return std::nullopt;
        elements.push_back(array_text.substr(at, end - at));
        const auto step = step_after_item(array_text, end, ']', at);
        if (step == ListStep::Closed) return elements;
        if (step == ListStep::Broken) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tbn
