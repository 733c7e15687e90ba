// Request-body decoding by Content-Encoding (gzip, deflate, br, zstd, identity and comma lists
// of them), bounded so that a compression bomb is cut off at the size limit. Pure functions but
// for the files of file-backed bodies.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "http/body_file.h"
#include "util/error.h"

namespace tbn::http {

// Why a body could not be decoded: the status to answer and the `detail` text.
struct BodyError {
    unsigned status;  // 413 too large, 400 undecodable, 415 unknown coding, 500 disk failure
    std::string detail;
};

// Undoes the codings of `content_encoding` (applied left to right by the sender, so undone
// right to left). The result never exceeds `limit` bytes.
Fallible<std::string, BodyError> decode_body(std::string_view content_encoding, std::string body,
                                             std::size_t limit);

// The same for a body held in a file, read and written in pieces: the decoded body is a new
// file beside it (the given one when there is nothing to undo).
Fallible<std::shared_ptr<BodyFile>, BodyError> decode_body_file(std::string_view content_encoding,
                                                                std::shared_ptr<BodyFile> body,
                                                                std::size_t limit);

inline constexpr std::string_view body_too_large_detail = "Request body too large";

}  // namespace tbn::http
