#include "api/app/admin_users.h"

#include "api/app/app_access.h"

namespace tbn::api {

// Declared here so that the route table is complete; answered 501 until built.
ApiResult app_admin_list_users(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_create_user(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_update_user(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_delete_user(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_reset_password(AppState&, http::Request&) { return not_implemented(); }

}  // namespace tbn::api
