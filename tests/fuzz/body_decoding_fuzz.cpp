// Body decoding under each coding and a coding list, with a small limit so bombs stop early.
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/body_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr const char* codings[] = {"gzip", "deflate", "br", "zstd", "gzip, br",
                                              "identity, zstd", "deflate,gzip", "x-gzip"};
    const char* coding = codings[data[0] % std::size(codings)];
    std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    (void)tbn::http::decode_body(coding, std::move(body), 1 << 20);
    return 0;
}
