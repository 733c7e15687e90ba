#include "api/app/admin_roles.h"

#include "api/app/app_access.h"
#include "api/body_members.h"
#include "api/request_auth.h"
#include "api/roles_api.h"
#include "engine/template_text.h"
#include "store/roles_table.h"
#include "store/users.h"
#include "util/json_text.h"
#include "util/value.h"

namespace tbn::api {
namespace {

constexpr std::string_view kNotFound = "Role not found";

}  // namespace

ApiResult app_admin_list_roles(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, kAppAdminRoute); !user)
        return std::unexpected(user.error());
    auto db = lock_db(*state.db);
    auto roles = store::list_app_roles(db);
    if (!roles) return db_error(roles.error());
    Json items = Json::array();
    for (const auto& role : *roles) {
        const auto permission_count = parse_permissions(role.permissions).size();
        items.push_back(Json{{"id", role.id},
                             {"name", role.name},
                             {"display_name", role.display_name},
                             {"description", role.description},
                             {"is_system", role.is_system},
                             {"permission_count", permission_count},
                             {"user_count", role.user_count}});
    }
    return json_response(items);
}

ApiResult app_admin_get_role(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, kAppAdminRoute); !user)
        return std::unexpected(user.error());
    const auto id = int_param(request, "rid");
    auto role = [&] {
        auto db = lock_db(*state.db);
        return store::load_app_role_detail(db, id);
    }();
    if (!role || !*role) return api_error(404, std::string(kNotFound));
    const store::AppRoleDetail& row = **role;
    return json_response(Json{{"id", id},
                              {"name", row.name},
                              {"display_name", row.display_name},
                              {"description", row.description},
                              {"is_system", row.is_system != 0},
                              {"permissions", parse_permissions(row.permissions)}});
}

ApiResult app_admin_create_role(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, kAppAdminRoute); !user)
        return std::unexpected(user.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    store::NewRole role{.name = std::string(engine::trim_text(string_member(*body, "name"))),
                        .display_name = string_member(*body, "display_name"),
                        .description = string_member(*body, "description"),
                        .permissions = "[]"};
    if (role.name.empty()) return api_error(400, "Role name cannot be empty");
    if (const Json* permissions = given_member(*body, "permissions")) {
        role.permissions = json_dump(*permissions);
    }
    auto db = lock_db(*state.db);
    if (store::role_name_taken(db, role.name)) return api_error(400, "Role name already exists");
    auto id = store::insert_role(db, role);
    if (!id) return db_error(id.error());
    return json_response(Json{{"success", true}, {"id", *id}});
}

ApiResult app_admin_update_role(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, kAppAdminRoute); !user)
        return std::unexpected(user.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto id = int_param(request, "rid");
    store::RoleChanges changes;
    if (const Json* value = given_member(*body, "display_name")) {
        changes.display_name = value_to_text(value_from_json(*value));
    }
    if (const Json* value = given_member(*body, "description")) {
        changes.description = value_to_text(value_from_json(*value));
    }
    if (const Json* permissions = given_member(*body, "permissions")) {
        changes.permissions = json_dump(*permissions);
    }
    auto db = lock_db(*state.db);
    if (!store::role_exists(db, id)) return api_error(404, std::string(kNotFound));
    if (auto changed = store::update_role(db, id, changes); !changed) {
        return db_error(changed.error());
    }
    return app_success();
}

ApiResult app_admin_delete_role(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, kAppAdminRoute); !user)
        return std::unexpected(user.error());
    const auto id = int_param(request, "rid");
    auto db = lock_db(*state.db);
    if (auto deletable = check_role_deletable(db, id); !deletable) {
        return std::unexpected(deletable.error());
    }
    if (auto deleted = store::delete_role_with_grants(db, id); !deleted) {
        return db_error(deleted.error());
    }
    return app_success();
}

}  // namespace tbn::api
