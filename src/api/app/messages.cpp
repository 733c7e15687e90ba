#include "api/app/messages.h"

#include "api/app/app_access.h"

namespace tbn::api {

ApiResult list_messages(AppState&, http::Request&) { return not_implemented(); }

ApiResult count_unread_messages(AppState&, http::Request&) { return not_implemented(); }

ApiResult send_message(AppState&, http::Request&) { return not_implemented(); }

ApiResult mark_message_read(AppState&, http::Request&) { return not_implemented(); }

}  // namespace tbn::api
