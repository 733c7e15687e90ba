// The browser pages, the static files (built in, and the custom icons of the data directory's
// `icons` folder), the site icon and the privacy page. No token, no database; stateless apart
// from the start-up values handed in.
#pragma once

#include <filesystem>

#include "api/privacy_page.h"
#include "http/router.h"

namespace tbn::api {

// "/privacy", showing the operator's `values`.
void configure_root_pages(http::Scope& scope, PrivacyOperator values);
// "/", the twelve other pages, "/static/{tail:.*}" (custom icons below `base`/icons) and
// "/favicon.ico".
void configure_pages(http::Scope& scope, std::filesystem::path base);

// The static-file answer for a tail below "/static/", custom icons read below `base`/icons.
http::Response serve_static_tail(std::string_view tail, const std::filesystem::path& base);

}  // namespace tbn::api
