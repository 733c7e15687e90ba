#include "api/app/message_delete.h"

#include "api/app/app_access.h"

namespace tbn::api {

// Declared here so that the route table is complete; answered 501 until built.
ApiResult delete_message(AppState&, http::Request&) { return not_implemented(); }

}  // namespace tbn::api
