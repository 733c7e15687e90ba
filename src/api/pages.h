// The browser pages, the privacy page and the embedded static files.
#pragma once

#include "http/router.h"

namespace tbn::api {

void configure_root_pages(http::Scope& scope);
void configure_pages(http::Scope& scope);

}  // namespace tbn::api
