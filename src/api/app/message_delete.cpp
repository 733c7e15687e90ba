/*
 * Hands the message id and the caller to the service, and `app_success` turns the outcome into the
 * answer.
 */
#include "api/app/message_delete.h"

#include "api/app/app_access.h"
#include "service/messages.h"

namespace tbn::api {

ApiResult delete_message(AppState& state, const store::AuthUser& caller, PathIds ids,
                         http::Request&) {
    return app_success(service::delete_message(*state.db, ids.id, caller));
}

}  // namespace tbn::api
