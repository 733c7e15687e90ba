#include "api/app/message_delete.h"

#include "api/app/app_access.h"
#include "api/request_auth.h"
#include "store/messages.h"

namespace tbn::api {

ApiResult delete_message(AppState& state, http::Request& request) {
    auto caller = authenticate(state, request, newer_app_route());
    if (!caller) return std::unexpected(caller.error());
    auto db = lock_db(*state.db);
    // A message neither addressed to nor sent by the caller answers like a missing one.
    auto deleted = store::delete_message_by(db, int_param(request, "msg_id"),
                                            caller->username, caller->is_superuser);
    if (!deleted) return db_error(deleted.error());
    if (*deleted == 0) return api_error(404, "Message not found");
    return json_response(Json{{"success", true}});
}

}  // namespace tbn::api
