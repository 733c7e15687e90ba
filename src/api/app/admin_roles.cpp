#include "api/app/admin_roles.h"

#include "api/app/app_access.h"
#include "api/app/roles_table.h"
#include "api/app/row_readers.h"
#include "api/record_statements.h"
#include "api/roles_api.h"
#include "store/roles_table.h"
#include "engine/template_text.h"
#include "util/value.h"
#include "util/json_text.h"

namespace tbn::api {
namespace {

constexpr std::string_view kNotFound = "Role not found";

}  // namespace

ApiResult app_admin_list_roles(AppState& state, http::Request& request) {
    if (auto user = app_admin_caller(state, request); !user) return std::unexpected(user.error());
    auto db = lock_db(*state.db);
    auto roles = list_app_role_items(*db);
    if (!roles) return db_error(roles.error());
    return json_response(*roles);
}

ApiResult app_admin_get_role(AppState& state, http::Request& request) {
    if (auto user = app_admin_caller(state, request); !user) return std::unexpected(user.error());
    const auto id = int_param(request, "rid");
    auto role = [&] {
        auto db = lock_db(*state.db);
        return query_role_detail_row(*db, id);
    }();
    if (!role || !*role) return api_error(404, std::string(kNotFound));
    const RoleDetailRow& row = **role;
    return json_response(Json{{"id", id},
                              {"name", row.name},
                              {"display_name", row.display_name},
                              {"description", row.description},
                              {"is_system", row.is_system != 0},
                              {"permissions", store::permissions_json(row.permissions)}});
}

ApiResult app_admin_create_role(AppState& state, http::Request& request) {
    if (auto user = app_admin_caller(state, request); !user) return std::unexpected(user.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    NewRole role{.name = std::string(engine::trim_text(text_member(*body, "name").value_or(""))),
                 .display_name = text_member(*body, "display_name").value_or(""),
                 .description = text_member(*body, "description").value_or(""),
                 .permissions = "[]"};
    if (role.name.empty()) return api_error(400, "Role name cannot be empty");
    if (const Json* permissions = given_member(*body, "permissions")) {
        role.permissions = json_dump(*permissions);
    }
    auto db = lock_db(*state.db);
    if (store::role_name_taken(*db, role.name)) return api_error(400, "Role name already exists");
    auto id = insert_app_role(*db, role);
    if (!id) return db_error(id.error());
    return json_response(Json{{"success", true}, {"id", *id}});
}

ApiResult app_admin_update_role(AppState& state, http::Request& request) {
    if (auto user = app_admin_caller(state, request); !user) return std::unexpected(user.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto id = int_param(request, "rid");
    store::UpdateStatement update;
    for (const std::string_view key : {"display_name", "description"}) {
        if (const Json* value = given_member(*body, key)) {
            update.assign(key, value_to_text(value_from_json(*value)));
        }
    }
    if (const Json* permissions = given_member(*body, "permissions")) {
        update.assign("permissions", json_dump(*permissions));
    }
    auto db = lock_db(*state.db);
    if (!store::role_exists(*db, id)) return api_error(404, std::string(kNotFound));
    if (const auto sql = update.finish("roles", id)) {
        if (auto changed = db->execute(*sql, update.args); !changed) {
            return db_error(changed.error());
        }
    }
    return app_success();
}

ApiResult app_admin_delete_role(AppState& state, http::Request& request) {
    if (auto user = app_admin_caller(state, request); !user) return std::unexpected(user.error());
    const auto id = int_param(request, "rid");
    auto db = lock_db(*state.db);
    if (auto deletable = check_role_deletable(*db, id); !deletable) {
        return std::unexpected(deletable.error());
    }
    if (auto deleted = delete_role_with_grants(*db, id); !deleted) {
        return db_error(deleted.error());
    }
    return app_success();
}

}  // namespace tbn::api
