#include "api/app/admin_data_source_changes.h"

#include "api/app/app_access.h"

namespace tbn::api {

// Declared here so that the route table is complete; answered 501 until built.
ApiResult app_admin_create_datasource(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_test_new_datasource(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_update_datasource(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_delete_datasource(AppState&, http::Request&) { return not_implemented(); }

}  // namespace tbn::api
