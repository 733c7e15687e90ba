// The browser pages, the static files (built in, and the custom icons of the data directory's
// `icons` folder), the site icon and the privacy page. No token, no database; stateless apart
// from the start-up values handed in.
#pragma once

#include <filesystem>
#include <string_view>

#include "api/privacy_page.h"
#include "http/router.h"

namespace tbn::api {

// "/privacy", showing the operator's `values`.
http::Handler serve_privacy_page(PrivacyOperator values);
// A page: the built-in file below "templates/", 404 "Page not found" without it.
http::Handler serve_page_file(std::string_view file);
// "/static/{tail:.*}": the built-in files, and the custom icons below `base`/icons.
http::Handler serve_static(std::filesystem::path base);
// "/favicon.ico": the logo's icon, else the built-in one.
http::Response serve_favicon(http::Request& request);
// Any other GET outside "/api": 404 "Page not found", so that a mistyped address reads as such
// in the browser rather than as its own empty-answer page.
http::Response serve_unknown_page(http::Request& request);

// The static-file answer to `request` for a tail below "/static/", custom icons read below
// `base`/icons. Built-in files answer as `built_in_file_response` shapes them.
http::Response serve_static_tail(const http::Request& request, std::string_view tail,
                                 const std::filesystem::path& base);

}  // namespace tbn::api
