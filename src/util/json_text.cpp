#include "util/json_text.h"

#include <cstdint>
#include <cstring>

#include "util/value.h"

namespace tbn {

namespace {

// Writes the JSON form of a character that needs one; returns its length (2 or 6).
std::size_t write_escape(char* dest, unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    dest[0] = '\\';
    switch (c) {
        case '"':
        case '\\':
            dest[1] = static_cast<char>(c);
            return 2;
        case '\b':
            dest[1] = 'b';
            return 2;
        case '\f':
            dest[1] = 'f';
            return 2;
        case '\n':
            dest[1] = 'n';
            return 2;
        case '\r':
            dest[1] = 'r';
            return 2;
        case '\t':
            dest[1] = 't';
            return 2;
        default:
            dest[1] = 'u';
            dest[2] = '0';
            dest[3] = '0';
            dest[4] = hex[c >> 4];
            dest[5] = hex[c & 0xF];
            return 6;
    }
}

bool stands_as_is(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\'; }

// Whether none of eight bytes needs an escape: no quote, backslash or control character.
bool block_is_plain(std::uint64_t x) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    auto has_zero = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
    std::uint64_t below_space = (x - ones * 0x20) & ~x & highs;
    return (has_zero(x ^ (ones * '"')) | has_zero(x ^ (ones * '\\')) | below_space) == 0;
}

// REQUIRES: valid UTF-8. Long texts (a sheet's HTML) are mostly plain: they are skipped eight
// bytes at a time.
void append_escaped(std::string& out, std::string_view text) {
    std::size_t clean = 0;  // start of the run not yet copied
    char escape[6];
    for (std::size_t i = 0; i < text.size();) {
        for (std::uint64_t block = 0; i + 8 <= text.size(); i += 8) {
            std::memcpy(&block, text.data() + i, 8);
            if (!block_is_plain(block)) break;
        }
        if (i == text.size()) break;
        auto c = static_cast<unsigned char>(text[i]);
        if (!stands_as_is(c)) {
            out.append(text.substr(clean, i - clean));
            out.append(escape, write_escape(escape, c));
            clean = i + 1;
        }
        ++i;
    }
    out.append(text.substr(clean));
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    if (invalid_utf8_offset(text) == std::string_view::npos)
        append_escaped(out, text);
    else
        append_escaped(out, utf8_lossy(text));
    out += '"';
}

void escape_json_tail(std::string& out, std::size_t from) {
    std::string_view tail = std::string_view(out).substr(from);
    if (invalid_utf8_offset(tail) != std::string_view::npos) {
        std::string fixed = utf8_lossy(tail);
        out.resize(from);
        append_escaped(out, fixed);
        return;
    }
    std::size_t grown = 0;
    char escape[6];
    for (std::size_t i = 0; i < tail.size();) {
        if (std::uint64_t block = 0; i + 8 <= tail.size()) {
            std::memcpy(&block, tail.data() + i, 8);
            if (block_is_plain(block)) {
                i += 8;
                continue;
            }
        }
        if (auto c = static_cast<unsigned char>(tail[i]); !stands_as_is(c))
            grown += write_escape(escape, c) - 1;
        ++i;
    }
    if (grown == 0) return;
    // Back to front, so that nothing is overwritten before it has moved; plain blocks of eight
    // move at once.
    std::size_t read = out.size();
    out.resize(out.size() + grown);
    std::size_t write = out.size();
    char* data = out.data();
    while (read > from) {
        if (std::uint64_t block = 0; read - from >= 8) {
            std::memcpy(&block, data + read - 8, 8);
            if (block_is_plain(block)) {
                read -= 8;
                write -= 8;
                std::memcpy(data + write, &block, 8);
                continue;
            }
        }
        auto c = static_cast<unsigned char>(data[--read]);
        if (stands_as_is(c)) {
            data[--write] = static_cast<char>(c);
            continue;
        }
        std::size_t size = write_escape(escape, c);
        write -= size;
        std::memcpy(data + write, escape, size);
    }
}

std::string json_dump(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tbn
