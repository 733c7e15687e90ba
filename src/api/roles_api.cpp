#include "api/roles_api.h"

#include "api/permission_catalogue.h"
#include "api/record_access.h"
#include "api/record_statements.h"
#include "api/request_auth.h"
#include "api/role_json.h"
#include "store/roles_table.h"
#include "util/json_text.h"
#include "util/value.h"

namespace tbn::api {
namespace {

constexpr std::string_view kManage = "role:manage";
constexpr std::string_view kNotFound = "Role not found";

// Text or NULL: the users' loader reads a role's names only as text.
SqlArg text_or_null(const Json& value) {
    if (value.is_null()) return nullptr;
    return value.is_string() ? value.get<std::string>() : json_to_text(value);
}

std::string permissions_text(const Json& value) {
    return json_dump(value);
}

ApiResult role_reply(Db& db, std::int64_t id) {
    auto role = store::load_role(db, id);
    if (!role) return db_error(role.error());
    return data_reply(role_json(*role));
}

}  // namespace

std::expected<void, ApiError> check_role_deletable(Db& db, std::int64_t id) {
    const auto system = store::role_system_flag(db, id);
    if (!system) return api_error(404, std::string(kNotFound));
    if (*system != 0) return api_error(400, "Built-in system role cannot be deleted");
    return refuse_while_referenced(store::count_role_users(db, id),
                                   "This role still has {} users. Reassign them first.");
}

ApiResult list_permission_definitions(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request); !user) return std::unexpected(user.error());
    return data_reply(permission_catalogue_json());
}

ApiResult list_roles(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, browser_route(kManage)); !user) {
        return std::unexpected(user.error());
    }
    auto db = lock_db(*state.db);
    auto roles = store::list_roles(db);
    if (!roles) return db_error(roles.error());
    return data_reply(roles_json(*roles));
}

ApiResult create_role(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, browser_route(kManage)); !user) {
        return std::unexpected(user.error());
    }
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto name = string_member(*body, "name");
    const Json* permissions = find_member(*body, "permissions");
    auto db = lock_db(*state.db);
    if (store::role_name_taken(db, name)) return api_error(400, "Role name already exists");
    auto inserted = store::insert_role(
        db, {.name = name,
              .display_name = string_member(*body, "display_name", name),
              .description = string_member(*body, "description"),
              .permissions = permissions ? permissions_text(*permissions) : std::string("[]")});
    if (!inserted) return db_error(inserted.error());
    return role_reply(db, *inserted);
}

ApiResult update_role(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, browser_route(kManage)); !user) {
        return std::unexpected(user.error());
    }
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto path = path_id(request, "role_id");
    if (!path) return std::unexpected(path.error());
    const auto id = *path;
    auto db = lock_db(*state.db);
    if (!store::role_exists(db, id)) return api_error(404, std::string(kNotFound));
    store::RoleChanges changes;
    if (const Json* value = find_member(*body, "display_name")) {
        changes.display_name = text_or_null(*value);
    }
    if (const Json* value = find_member(*body, "description")) {
        changes.description = text_or_null(*value);
    }
    if (const Json* permissions = find_member(*body, "permissions")) {
        changes.permissions = permissions_text(*permissions);
    }
    if (auto changed = store::update_role(db, id, changes); !changed) {
        return db_error(changed.error());
    }
    return role_reply(db, id);
}

ApiResult delete_role(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, browser_route(kManage)); !user) {
        return std::unexpected(user.error());
    }
    const auto path = path_id(request, "role_id");
    if (!path) return std::unexpected(path.error());
    const auto id = *path;
    auto db = lock_db(*state.db);
    if (auto deletable = check_role_deletable(db, id); !deletable) {
        return std::unexpected(deletable.error());
    }
    if (auto free = refuse_while_referenced(store::count_role_report_grants(db, id),
                                            "This role still has {} report grants. Remove them "
                                            "first.");
        !free) {
        return std::unexpected(free.error());
    }
    if (auto deleted = store::delete_role(db, id); !deleted) {
        return db_error(deleted.error());
    }
    return message_reply("Deleted successfully");
}

}  // namespace tbn::api
