#include "api/app/report_groups.h"

#include "api/app/app_access.h"

namespace tbn::api {

ApiResult create_report_group(AppState&, http::Request&) { return not_implemented(); }

ApiResult reorder_report_groups(AppState&, http::Request&) { return not_implemented(); }

ApiResult update_report_group(AppState&, http::Request&) { return not_implemented(); }

ApiResult delete_report_group(AppState&, http::Request&) { return not_implemented(); }

}  // namespace tbn::api
