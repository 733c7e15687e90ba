#include "api/app/message_delete.h"

#include "api/app/app_access.h"
#include "store/messages.h"

namespace tbn::api {

ApiResult delete_message(AppState& state, const AuthUser& caller, PathIds ids, http::Request&) {
    auto db = lock_db(*state.db);
    // A message neither addressed to nor sent by the caller answers like a missing one.
    auto deleted = store::delete_message_by(db, ids.id, caller.username, caller.is_superuser);
    if (!deleted) return db_error(deleted.error());
    if (*deleted == 0) return api_error(404, "Message not found");
    return json_response(Json{{"success", true}});
}

}  // namespace tbn::api
