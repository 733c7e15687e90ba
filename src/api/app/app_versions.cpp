#include "api/app/app_versions.h"

#include "api/app/app_access.h"
#include "api/app/app_versions_table.h"

namespace tbn::api {

ApiResult list_app_versions(AppState& state, http::Request& request) {
    auto user = authenticated_app_user(state, request);
    if (!user) return std::unexpected(user.error());
    auto db = lock_db(*state.db);
    auto versions = query_app_version_list(*db);
    if (!versions) return db_error(versions.error());
    return json_response(*versions);
}

}  // namespace tbn::api
