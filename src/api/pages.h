// The browser pages, the static files (built in, and the custom icons of the data directory's
// `icons` folder), the site icon and the privacy page. No token, no database; stateless.
#pragma once

#include <filesystem>

#include "http/router.h"

namespace tbn::api {

// "/privacy".
void configure_root_pages(http::Scope& scope);
// "/", the twelve other pages, "/static/{tail:.*}" and "/favicon.ico".
void configure_pages(http::Scope& scope);

// The static-file answer for a tail below "/static/", custom icons read below `base`/icons.
http::Response serve_static_tail(std::string_view tail, const std::filesystem::path& base);

}  // namespace tbn::api
