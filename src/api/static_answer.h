// The answer of a built-in file: the form the client takes (the gzip one built at build time, or
// the plain bytes), its entity tag, and how long a copy stays fresh. Sent from the built-in
// bytes, never copied. Stateless; any thread.
#pragma once

#include <string_view>

#include "assets/embedded_files.h"
#include "http/request.h"
#include "http/response.h"

namespace tbn::api {

// Whether a "v" query parameter names a version of the file. Only the static files, whose
// addresses the pages write, honour it: a page or the site icon loaded with one must still be
// asked about again, or it would outlive the scripts it names for a year.
enum class Versions { honoured, ignored };

// Where versions are honoured, a request with a non-empty "v" query parameter names one version
// of the file, fresh for a year; any other is checked against the entity tag each time, 304 when
// If-None-Match lists it.
http::Response built_in_file_response(const http::Request& request, std::string_view content_type,
                                      const assets::EmbeddedFile& file, Versions versions);

}  // namespace tbn::api
