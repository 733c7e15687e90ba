#include "api/app/app_packages.h"

#include "api/app/app_access.h"

namespace tbn::api {

// Declared here so that the route table is complete; answered 501 until built.
ApiResult get_latest_app_version(AppState&, http::Request&) { return not_implemented(); }

ApiResult upload_app_version(AppState&, http::Request&) { return not_implemented(); }

ApiResult download_app_package(AppState&, http::Request&) { return not_implemented(); }

}  // namespace tbn::api
