// Request-body decoding by Content-Encoding (gzip, deflate, br, zstd, identity and comma lists
// of them), bounded so that a compression bomb is cut off at the size limit. Pure functions.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace tbn::http {

// Why a body could not be decoded: the status to answer and the `detail` text.
struct BodyError {
    unsigned status;  // 413 too large, 400 undecodable, 415 unknown coding
    std::string detail;
};

// Undoes the codings of `content_encoding` (applied left to right by the sender, so undone
// right to left). The result never exceeds `limit` bytes.
std::expected<std::string, BodyError> decode_body(std::string_view content_encoding,
                                                  std::string body, std::size_t limit);

inline constexpr std::string_view body_too_large_detail = "Request body too large";

}  // namespace tbn::http
