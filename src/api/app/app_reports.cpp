#include "api/app/app_reports.h"

#include "api/app/app_access.h"

namespace tbn::api {

ApiResult app_list_reports(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_download_report(AppState&, http::Request&) { return not_implemented(); }

}  // namespace tbn::api
