#include "api/app/app_versions.h"

#include "api/app/app_access.h"

namespace tbn::api {

ApiResult list_app_versions(AppState&, http::Request&) { return not_implemented(); }

}  // namespace tbn::api
