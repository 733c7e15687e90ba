// An HTTP answer: status, headers and a body held whole in memory.
#pragma once

#include <string>
#include <string_view>

#include "http/request.h"

namespace tbn::http {

struct Response {
    unsigned status = 200;
    Fields headers;  // sent as given; Content-Length is added by the server
    std::string body;

    // Replaces a header of the same name (case-insensitive) or appends it.
    Response& set_header(std::string_view name, std::string_view value);
};

// An empty answer of a status (404 for unknown routes: no body at all).
Response empty_response(unsigned status);

}  // namespace tbn::http
