/*
 * Lists, shows, creates, changes and deletes roles for the app. Permissions travel as a JSON value
 * in requests and answers but as JSON text in the role structs: writing dumps the value to text,
 * and reading goes through store::parse_permissions. Creation fills every field, whereas an update
 * carries only the members that were given. Creation and deletion also pass service::kAppRoles to
 * the service; an update does not.
 */
#include "api/app/admin_roles.h"

#include "api/app/app_access.h"
#include "api/body_members.h"
#include "api/json_array.h"
#include "api/service_errors.h"
#include "service/roles.h"
#include "store/users.h"
#include "util/json_text.h"
#include "util/value.h"

namespace tbn::api {

ApiResult app_admin_list_roles(AppState& state, const store::AuthUser&, PathIds, http::Request&) {
    const auto item = [](const store::AppRoleListing& role) {
        // The list sends only the number of permissions, counted after parsing each role's stored
        // text; the permissions themselves come from the single-role route.
        return Json{{"id", role.id},
                    {"name", role.name},
                    {"display_name", role.display_name},
                    {"description", role.description},
                    {"is_system", role.is_system},
                    {"permission_count", store::parse_permissions(role.permissions).size()},
                    {"user_count", role.user_count}};
    };
    return json_array_response(service::list_app_roles(*state.db), item);
}

ApiResult app_admin_get_role(AppState& state, const store::AuthUser&, PathIds ids, http::Request&) {
    auto role = service::load_app_role(*state.db, ids.id);
    if (!role) return service_failure(role.error());
    // The id is echoed from the path. Comparing `is_system` with 0 makes it a JSON boolean.
    return json_response(Json{{"id", ids.id},
                              {"name", role->name},
                              {"display_name", role->display_name},
                              {"description", role->description},
                              {"is_system", role->is_system != 0},
                              {"permissions", store::parse_permissions(role->permissions)}});
}

ApiResult app_admin_create_role(AppState& state, const store::AuthUser&, PathIds,
                                http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    // The value is dumped to text just as it was sent. When none is given the text is "[]", an
    // empty list in the same form, so that parsing it later needs no special case.
    const Json* permissions = given_member(*body, "permissions");
    service::NewRole role{.name = string_member(*body, "name"),
                          .display_name = string_member(*body, "display_name"),
                          .description = string_member(*body, "description"),
                          .permissions = permissions ? json_dump(*permissions) : "[]"};
    auto created = service::create_role(*state.db, std::move(role), service::kAppRoles);
    if (!created) return service_failure(created.error());
    return json_response(Json{{"success", true}, {"id", created->id}});
}

ApiResult app_admin_update_role(AppState& state, const store::AuthUser&, PathIds ids,
                                http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    // Starts with nothing set, and each member below is filled in only when the body gives it. A
    // body with just a description therefore leaves the name and the permissions out of the
    // change.
    service::RoleChanges changes;
    if (const Json* value = given_member(*body, "display_name")) {
        // Goes through a Value, so that JSON which is not a string is turned into text too.
        changes.display_name = value_to_text(value_from_json(*value));
    }
    if (const Json* value = given_member(*body, "description")) {
        changes.description = value_to_text(value_from_json(*value));
    }
    // Unlike in creation, leaving out `permissions` does not stand for an empty list here:
    // emptying them takes an explicit [].
    if (const Json* permissions = given_member(*body, "permissions")) {
        changes.permissions = json_dump(*permissions);
    }
    return app_success(service::update_role(*state.db, ids.id, changes));
}

ApiResult app_admin_delete_role(AppState& state, const store::AuthUser&, PathIds ids,
                                http::Request&) {
    return app_success(service::delete_role(*state.db, ids.id, service::kAppRoles));
}

}  // namespace tbn::api
