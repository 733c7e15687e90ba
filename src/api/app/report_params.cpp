#include "api/app/report_params.h"

#include "api/app/app_access.h"

namespace tbn::api {

// Declared here so that the route table is complete; answered 501 until built.
ApiResult app_get_report_params(AppState&, http::Request&) { return not_implemented(); }

}  // namespace tbn::api
