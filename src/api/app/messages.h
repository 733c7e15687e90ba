// Messages between users: the caller's list, the unread count, sending and marking read.
// Handlers run on any worker; the service takes the database lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult list_messages(AppState& state, const store::AuthUser& caller, PathIds ids,
                        http::Request& request);
ApiResult count_unread_messages(AppState& state, const store::AuthUser& caller, PathIds ids,
                                http::Request& request);
ApiResult send_message(AppState& state, const store::AuthUser& caller, PathIds ids,
                       http::Request& request);
ApiResult mark_message_read(AppState& state, const store::AuthUser& caller, PathIds ids,
                            http::Request& request);

}  // namespace tbn::api
