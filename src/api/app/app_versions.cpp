#include "api/app/app_versions.h"

#include "api/app/app_access.h"
#include "service/app_versions.h"

namespace tbn::api {

ApiResult list_app_versions(AppState& state, const store::AuthUser&, PathIds, http::Request&) {
    auto versions = from_service(service::app_versions(*state.db));
    if (!versions) return std::unexpected(versions.error());
    Json items = Json::array();
    for (const auto& version : *versions) {
        items.push_back(Json{{"id", version.id},
                             {"version_code", version.version_code},
                             {"version_name", version.version_name},
                             {"changelog", version.changelog},
                             {"apk_filename", version.apk_filename},
                             {"file_size", version.file_size},
                             {"created_at", version.created_at}});
    }
    return json_response(items);
}

}  // namespace tbn::api
