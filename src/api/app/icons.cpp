#include "api/app/icons.h"

#include "api/app/app_access.h"

namespace tbn::api {

ApiResult list_icons(AppState&, http::Request&) { return not_implemented(); }

ApiResult upload_icon(AppState&, http::Request&) { return not_implemented(); }

}  // namespace tbn::api
