#include "api/app/admin_roles.h"

#include "api/app/app_access.h"

namespace tbn::api {

// Declared here so that the route table is complete; answered 501 until built.
ApiResult app_admin_list_roles(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_get_role(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_create_role(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_update_role(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_delete_role(AppState&, http::Request&) { return not_implemented(); }

}  // namespace tbn::api
