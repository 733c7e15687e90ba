// Template files coming in: upload of a new template and replacement of a template's file. The
// file is written and scanned without the configuration-database lock. Thread-safe.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult upload_template(AppState& state, const store::AuthUser& caller, PathIds ids,
                          http::Request& request);
ApiResult replace_template_file(AppState& state, const store::AuthUser& caller, PathIds ids,
                                http::Request& request);

}  // namespace tbn::api
