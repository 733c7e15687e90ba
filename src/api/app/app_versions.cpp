/*
 * Answers the app's version list: the service reads the records and one lambda shapes each into a
 * JSON object for the reply.
 */
#include "api/app/app_versions.h"

#include "api/app/app_access.h"
#include "api/json_array.h"
#include "service/app_versions.h"

namespace tbn::api {

ApiResult list_app_versions(AppState& state, const store::AuthUser&, PathIds, http::Request&) {
    // These member names are the app's contract, so renaming a field of the record must leave them
    // alone.
    const auto item = [](const store::AppVersionRecord& version) {
        return Json{{"id", version.id},
                    {"version_code", version.version_code},
                    {"version_name", version.version_name},
                    {"changelog", version.changelog},
                    {"apk_filename", version.apk_filename},
                    {"file_size", version.file_size},
                    {"created_at", version.created_at}};
    };
    return json_array_response(service::app_versions(*state.db), item);
}

}  // namespace tbn::api
