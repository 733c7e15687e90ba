// Request-body decoding by Content-Encoding (gzip, deflate, br, zstd, identity and comma lists
// of them), bounded so that a compression bomb is cut off at the size limit: whole, or piece by
// piece as a body arrives. Pure functions but for the files of file-backed bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/body_file.h"
#include "util/error.h"

namespace tbn::http {

// Why a body could not be decoded: the status to answer and the `detail` text.
struct BodyError {
    unsigned status;  // 413 too large, 400 undecodable, 415 unknown coding, 500 disk failure
    std::string detail;
};

// Undoes the codings of a body as its pieces arrive; what comes out goes to a sink at once, so
// nothing holds the decoded body. Not thread-safe.
class BodyDecoder {
  public:
    // Takes decoded bytes; false when they could not be stored.
    using Sink = std::function<bool(std::string_view)>;
    // The decoder for `content_encoding` ("identity" or none: bytes pass as they are), or 415
    // for a coding not known. At most `limit` bytes come out of it, or out of any coding in a
    // list.
    static Fallible<BodyDecoder, BodyError> of(std::string_view content_encoding, std::size_t limit,
                                               Sink sink);
    BodyDecoder(BodyDecoder&&) noexcept;
    BodyDecoder& operator=(BodyDecoder&&) noexcept;
    ~BodyDecoder();

    // 413 once the output passes the limit, 400 for bytes no coding allows, 500 when the sink
    // failed; after a refusal the decoder takes nothing more.
    Fallible<void, BodyError> feed(std::string_view piece);
    // The body ended: 400 when a coding's stream is cut short. A body of no bytes at all stays
    // empty whatever the coding.
    Fallible<void, BodyError> finish();
    // The bytes that came out so far.
    std::uint64_t decoded_size() const;
    // No coding to undo: the bytes pass as they are.
    bool identity() const { return stages_.empty(); }

    struct Stage;

  private:
    BodyDecoder() = default;
    std::vector<std::unique_ptr<Stage>> stages_;  // in the order they are undone
    Sink sink_;
    std::size_t limit_ = 0;
    std::vector<std::uint64_t> made_;  // what each stage gave (the body itself when none)
    bool fed_ = false;
    std::optional<BodyError> refused_;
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
