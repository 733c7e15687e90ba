// One HTTP request as handlers see it: method, normalised path, query, headers and the decoded
// body (in memory, or in a file for the routes that ask for it). Built by the server per request;
// handlers may read it from any thread.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/ascii_text.h"

namespace tbn::http {

class BodyFile;

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;        // upper case: "GET", "POST", …
    std::string path;          // normalised, still percent-encoded, without the query
                               // (so "%2F" stays inside its segment; params are decoded)
    std::string query_string;  // raw text after "?", empty when none
    Fields headers;            // names in lower case, in arrival order
    std::string body;          // after Content-Encoding was decoded
    // Instead of `body` for a route that takes its body to a file (decoded as well); the file
    // goes when the last holder lets go.
    std::shared_ptr<const BodyFile> body_file;
    Fields path_params;  // filled by the router from `{name}` segments
    std::string remote_address;
    // Stopped once the client closes or resets its connection while the handler runs, so that
    // work nobody waits for any more can stop.
    std::stop_token client_left;

    // First header of that name (case-insensitive), or empty.
    std::string_view header(std::string_view name) const;
    // Path parameter captured by the route template, or empty.
    std::string_view param(std::string_view name) const;
    // First query parameter of that name, percent-decoded ("+" is a blank); none when absent.
    std::optional<std::string> query(std::string_view name) const;
    // All query parameters, percent-decoded, in order.
    Fields query_params() const;
};

// Percent-decoding of a URL component; "+" becomes a blank only when `plus_is_space`.
std::string percent_decode(std::string_view text, bool plus_is_space);
// Every byte but the ASCII letters and digits and those in `keep` becomes %XX (upper case).
std::string percent_encode(std::string_view text, std::string_view keep = "-._~");
// Query text "a=1&b=2" into decoded pairs.
Fields parse_query(std::string_view query);

}  // namespace tbn::http
