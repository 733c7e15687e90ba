// The answer of a built-in file: the form the client takes (the gzip one built at build time, or
// the plain bytes), its entity tag, and how long a copy stays fresh. Sent from the built-in
// bytes, never copied. Stateless; any thread.
#pragma once

#include <string_view>

#include "assets/embedded_files.h"
#include "http/request.h"
#include "http/response.h"

namespace tbn::api {

// A request with a non-empty "v" query parameter names one version of the file, fresh for a
// year; any other is checked against the entity tag each time, 304 when If-None-Match lists it.
http::Response built_in_file_response(const http::Request& request, std::string_view content_type,
                                      const assets::EmbeddedFile& file);

}  // namespace tbn::api
