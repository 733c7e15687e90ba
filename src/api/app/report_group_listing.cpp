#include "api/app/report_group_listing.h"

#include "api/app/app_access.h"

namespace tbn::api {

// Declared here so that the route table is complete; answered 501 until built.
ApiResult list_report_groups(AppState&, http::Request&) { return not_implemented(); }

}  // namespace tbn::api
