// JSON answers gzip-compressed for the clients that take it. A body of one piece or less is
// compressed whole on the handler's thread; a larger one, or one in a file, a piece at a time as
// it is sent, each piece flushed, so that the client decodes what it has received while the rest
// is still being compressed. One answer per object; any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "http/request.h"
#include "http/response.h"
#include "util/error.h"

struct z_stream_s;

namespace tbn::http {

// Answers shorter than this stay plain: they fit in one packet either way.
inline constexpr std::size_t kCompressedAnswerFloor = 1024;

// Readies `answer` for the client of `request`: a JSON answer of at least the floor is marked
// Vary: Accept-Encoding and, when the client takes gzip, compressed (or marked to be compressed
// as it is sent). An answer that cannot be compressed goes plain.
void negotiate_answer_coding(const Request& request, Response& answer);

// One gzip stream, written a piece at a time.
class GzipStream {
  public:
    GzipStream();
    ~GzipStream();
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    // Appends to `out` the compressed form of `plain`, flushed so that everything written so
    // far decodes; `last` ends the stream.
    Result<> write(std::string_view plain, bool last, std::string& out);

  private:
    std::unique_ptr<z_stream_s> stream_;
    bool ready_ = false;
    bool ended_ = false;
};

// The body of an answer marked `gzip_as_sent`, compressed a piece of the plain body at a time:
// each piece as one chunk of the chunked transfer coding, the last followed by the end of the
// body, or (for a client that knows no chunks) unframed.
class CompressedChunks {
  public:
    // Takes the body of `answer`, its text or its file.
    CompressedChunks(Response& answer, bool chunked);

    // The next piece's bytes, framed when chunked; empty once the body has ended.
    Result<std::string_view> next();
    std::size_t plain_size() const { return plain_size_; }

  private:
    // The next piece of the plain body, at most a spool's piece.
    Result<std::string_view> read_piece();

    GzipStream gzip_;
    std::string text_;
    std::shared_ptr<SpoolFile> file_;
    bool chunked_;
    std::size_t plain_size_ = 0;
    std::size_t plain_left_ = 0;
    std::string piece_;   // read from the file
    std::string packed_;  // the piece compressed
    std::string chunk_;   // and framed
    bool ended_ = false;
};

}  // namespace tbn::http
