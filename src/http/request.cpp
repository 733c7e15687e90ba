/*
 * Looks up request fields and converts between percent-encoded text and bytes. Headers and path
 * parameters share one linear search that returns the first match as a view into the request,
 * whereas query parameters are parsed anew from the raw query string on each call and returned as
 * strings of their own.
 */
#include "http/request.h"

#include <algorithm>

namespace tbn::http {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view find_field(const Fields& fields, std::string_view name, bool ignore_case) {
    for (const auto& [key, value] : fields) {
        if (ignore_case ? iequals(key, name) : key == name) return value;
    }
    // An absent field and one with an empty value look the same to the caller.
    return {};
}

}  // namespace

std::string_view Request::header(std::string_view name) const {
    return find_field(headers, name, true);
}

std::string_view Request::param(std::string_view name) const {
    return find_field(path_params, name, false);
}

std::optional<std::string> Request::query(std::string_view name) const {
    for (auto& [key, value] : parse_query(query_string)) {
        if (key == name) return std::move(value);
    }
    return std::nullopt;
}

Fields Request::query_params() const {
    return parse_query(query_string);
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A "%" without two hex digits after it stays as it is, so "100%" comes back unchanged.
        // Decoded bytes are not looked at again: "%2541" gives "%41", and "%2B" stays a plus even
        // when plus_is_space.
        if (c == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(char(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(plus_is_space && c == '+' ? ' ' : c);
    }
    return out;
}

std::string percent_encode(std::string_view text, std::string_view keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // As an unsigned byte, 0xE9 shifts to the table index 14; a negative char would index
        // outside kHex.
        const auto byte = static_cast<unsigned char>(c);
        const bool alnum =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum || (byte < 0x80 && keep.find(c) != std::string_view::npos)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

Fields parse_query(std::string_view query) {
    Fields pairs;
    while (!query.empty()) {
        // Splitting comes before decoding, so "a=1%262" is one pair with the value "1&2". Only the
        // first "=" separates, and "a" alone gets an empty value.
        std::size_t amp = query.find('&');
        std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (item.empty()) continue;
        std::size_t eq = item.find('=');
        std::string_view key = item.substr(0, eq);
        std::string_view value =
            eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
        pairs.emplace_back(percent_decode(key, true), percent_decode(value, true));
    }
    return pairs;
}

}  // namespace tbn::http
