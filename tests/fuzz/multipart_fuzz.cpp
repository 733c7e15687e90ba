// The multipart reader on any body, under a fixed boundary and one taken from the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)tbn::http::parse_multipart("multipart/form-data; boundary=X", input);
    // The first line as the Content-Type, the rest as the body.
    auto eol = input.find('\n');
    if (eol != std::string_view::npos) {
        (void)tbn::http::parse_multipart(input.substr(0, eol), input.substr(eol + 1));
    }
    return 0;
}
