#include "api/app/report_management.h"

#include "api/app/app_access.h"

namespace tbn::api {

// Declared here so that the route table is complete; answered 501 until built.
ApiResult app_upload_report(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_update_report(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_delete_report(AppState&, http::Request&) { return not_implemented(); }

}  // namespace tbn::api
