// Creating, renaming, reordering and deleting report groups.
// Handlers run on any worker; the service takes the database lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult create_report_group(AppState& state, const store::AuthUser& caller, PathIds ids,
                              http::Request& request);
ApiResult reorder_report_groups(AppState& state, const store::AuthUser& caller, PathIds ids,
                                http::Request& request);
ApiResult update_report_group(AppState& state, const store::AuthUser& caller, PathIds ids,
                              http::Request& request);
ApiResult delete_report_group(AppState& state, const store::AuthUser& caller, PathIds ids,
                              http::Request& request);

}  // namespace tbn::api
