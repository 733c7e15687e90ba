#include "api/app/admin_datasets.h"

#include "api/app/app_access.h"

namespace tbn::api {

// Declared here so that the route table is complete; answered 501 until built.
ApiResult app_admin_list_datasets(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_create_dataset(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_update_dataset(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_delete_dataset(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_get_dataset_params(AppState&, http::Request&) { return not_implemented(); }

ApiResult app_admin_save_dataset_params(AppState&, http::Request&) { return not_implemented(); }

}  // namespace tbn::api
