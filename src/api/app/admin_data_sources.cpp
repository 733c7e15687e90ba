#include "api/app/admin_data_sources.h"

#include "api/app/app_access.h"

namespace tbn::api {

ApiResult app_admin_list_datasources(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_test_datasource(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_test_dataset_sql(AppState&, http::Request&) { return not_implemented(); }

}  // namespace tbn::api
