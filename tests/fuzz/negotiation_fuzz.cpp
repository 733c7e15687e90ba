// The Accept-Encoding and If-None-Match readers on any text. The input is the header value, a
// newline and the entity tag. Appending an element must never take away what was read: gzip
// accepted or not stays so after ", identity", and a listed tag stays listed after another tag.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/negotiation.h"
#include "util/ascii_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string header(input.substr(0, newline));
    const std::string_view tag =
        newline == std::string_view::npos ? std::string_view("\"t\"") : input.substr(newline + 1);
    if (tbn::http::accepts_gzip(header) != tbn::http::accepts_gzip(header + ", identity")) {
        std::abort();
    }
    if (tbn::trim_blanks(header) != "*" && tbn::http::none_match_lists(header, tag) &&
        !tbn::http::none_match_lists(header + ", \"zz\"", tag)) {
        std::abort();
    }
    return 0;
}
