// An HTTP answer: status, headers and a body, held whole in memory, read from a spooled file
// in pieces as it is sent (the file goes once the answer is done with, sent or not), or sent
// from bytes that live as long as the process.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/request.h"
#include "util/text_spool.h"

namespace tbn::http {

struct Response {
    unsigned status = 200;
    Fields headers;  // sent as given; Content-Length is added by the server
    std::string body;
    std::shared_ptr<SpoolFile> body_file;  // when set, the body instead of `body`
    // When set, the body instead of `body`: bytes that outlive every answer (the built-in
    // files), sent from where they are, so a slow reader holds a position in them, not a copy.
    std::optional<std::string_view> lasting_body;
    // The body (`body` or `body_file`) goes out gzip-compressed a piece at a time, in chunks.
    bool gzip_as_sent = false;

    // Replaces a header of the same name (case-insensitive) or appends it.
    Response& set_header(std::string_view name, std::string_view value);
    // The body from a spool: its text, or its file.
    Response& set_body(SpooledText spooled);
    std::size_t body_size() const {
        if (body_file) return body_file->size();
        return lasting_body ? lasting_body->size() : body.size();
    }
};

// An empty answer of a status (404 for unknown routes: no body at all).
Response empty_response(unsigned status);

}  // namespace tbn::http
