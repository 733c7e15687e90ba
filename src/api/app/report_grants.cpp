#include "api/app/report_grants.h"

#include "api/app/app_access.h"

namespace tbn::api {

// Declared here so that the route table is complete; answered 501 until built.
ApiResult app_admin_get_user_reports(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_set_user_reports(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_get_role_reports(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_set_role_reports(AppState&, http::Request&) { return not_implemented(); }

}  // namespace tbn::api
