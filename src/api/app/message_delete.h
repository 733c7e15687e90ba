// Deleting a message.
// Handlers run on any worker; the service takes the database lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult delete_message(AppState& state, const store::AuthUser& caller, PathIds ids,
                         http::Request& request);

}  // namespace tbn::api
