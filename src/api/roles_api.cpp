/*
 * Serves the role administration: it reads JSON bodies into the role service's input types and
 * turns the results into answers. Creating fills gaps with defaults, whereas updating passes on
 * only the members that are present. The handlers ignore the signed-in user, so admission rests on
 * the check made before they are entered.
 */
#include "api/roles_api.h"

#include "api/body_members.h"
#include "api/json_array.h"
#include "api/permission_catalogue.h"
#include "api/role_json.h"
#include "api/service_errors.h"
#include "service/roles.h"
#include "util/json_text.h"
#include "util/value.h"

namespace tbn::api {
namespace {

// Text or NULL: the users' loader reads a role's names only as text.
SqlArg text_or_null(const Json& value) {
    if (value.is_null()) return nullptr;
    // A value of another type is stored as its text instead of being refused, so the number 5
    // becomes "5".
    return value.is_string() ? value.get<std::string>() : json_to_text(value);
}

ApiResult role_reply(const Result<store::RoleRecord>& role) {
    if (!role) return service_failure(role.error());
    return data_reply(role_json(*role));
}

}  // namespace

ApiResult list_permission_definitions(AppState&, const store::AuthUser&, PathIds, http::Request&) {
    return data_reply(permission_catalogue_json());
}

ApiResult list_roles(AppState& state, const store::AuthUser&, PathIds, http::Request&) {
    return data_array_reply(service::list_roles(*state.db), role_json);
}

ApiResult create_role(AppState& state, const store::AuthUser&, PathIds, http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto name = string_member(*body, "name");
    const Json* permissions = find_member(*body, "permissions");
    // Without a display_name the name takes its place, and without permissions the role gets an
    // empty list. Permissions that are present are handed over as JSON text, whatever their type.
    service::NewRole role{.name = name,
                          .display_name = string_member(*body, "display_name", name),
                          .description = string_member(*body, "description"),
                          .permissions = permissions ? json_dump(*permissions) : "[]"};
    return role_reply(service::create_role(*state.db, std::move(role), service::kBrowserRoles));
}

ApiResult update_role(AppState& state, const store::AuthUser&, PathIds ids,
                      http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    service::RoleChanges changes;
    // A null pointer means that the member is absent, and the change then stays unset. A JSON null
    // is present and asks for NULL, so leaving a field out and sending null differ.
    if (const Json* value = find_member(*body, "display_name")) {
        changes.display_name = text_or_null(*value);
    }
    if (const Json* value = find_member(*body, "description")) {
        changes.description = text_or_null(*value);
    }
    // The permissions sent are passed on as one complete JSON text, not as additions to those the
    // role has.
    if (const Json* permissions = find_member(*body, "permissions")) {
        changes.permissions = json_dump(*permissions);
    }
    return role_reply(service::update_role(*state.db, ids.id, changes));
}

ApiResult delete_role(AppState& state, const store::AuthUser&, PathIds ids, http::Request&) {
    // The id comes from the path, and a role the service declines to delete is answered with the
    // service's error.
    if (auto deleted = service::delete_role(*state.db, ids.id, service::kBrowserRoles); !deleted) {
        return service_failure(deleted.error());
    }
    return message_reply("Deleted successfully");
}

}  // namespace tbn::api
