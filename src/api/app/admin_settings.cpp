#include "api/app/admin_settings.h"

#include "api/app/app_access.h"

namespace tbn::api {

// Declared here so that the route table is complete; answered 501 until built.
ApiResult app_admin_list_settings(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_update_setting(AppState&, http::Request&) { return not_implemented(); }

}  // namespace tbn::api
