#include "api/pages.h"

namespace tbn::api {

void configure_root_pages(http::Scope&) {}

void configure_pages(http::Scope&) {}

}  // namespace tbn::api
