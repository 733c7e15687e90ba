// Reading the request headers that choose between forms of one answer: whether the client takes
// gzip (Accept-Encoding) and whether its cached copy is still current (If-None-Match). Outside
// input: anything malformed reads as "no". Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "http/request.h"

namespace tbn::http {

// Every value of a header that may be sent as several lines, joined as one list.
std::string joined_header(const Request& request, std::string_view name);

// True when the Accept-Encoding value names gzip (or x-gzip) with a weight above 0, or "*" with
// a weight above 0 and gzip not named; an element whose weight does not read is left out.
bool accepts_gzip(std::string_view accept_encoding);

// True when the If-None-Match value is "*" or lists `entity_tag` (a quoted tag such as "\"ab\"")
// under the weak comparison, where a W/ prefix does not count.
bool none_match_lists(std::string_view if_none_match, std::string_view entity_tag);

}  // namespace tbn::http
