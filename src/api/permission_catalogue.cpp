/*
 * Arranges the flat permission table by group for the roles page.
 */
#include "api/permission_catalogue.h"

#include <string>

namespace tbn::api {

Json permission_catalogue_json() {
    Json groups = Json::object();
    for (const auto& entry : kPermissionDefinitions) {
        // Indexing a new name inserts null, which the next line turns into an array.
        Json& group = groups[std::string(entry.group)];
        if (group.is_null()) group = Json::array();
        group.push_back(
            Json{{"code", std::string(entry.code)}, {"label", std::string(entry.label)}});
    }
    return groups;
}

}  // namespace tbn::api
