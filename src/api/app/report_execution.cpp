#include "api/app/report_execution.h"

#include "api/app/app_access.h"

namespace tbn::api {

// Declared here so that the route table is complete; answered 501 until built.
ApiResult app_execute_report(AppState&, http::Request&) { return not_implemented(); }

}  // namespace tbn::api
