#include "api/app/app_signin.h"

#include "api/app/app_access.h"

namespace tbn::api {

ApiResult app_login(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_get_profile(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_update_profile(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_change_password(AppState&, http::Request&) { return not_implemented(); }

}  // namespace tbn::api
