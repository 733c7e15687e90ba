/*
 * Binds the administration paths to their handlers, one function for each resource. Paths are
 * relative to the scope the caller passes in, so "" is the resource itself. Nothing is kept here.
 */
#include "api/admin_api.h"

#include "api/aliases_api.h"
#include "api/i18n_api.h"
#include "api/param_cache_api.h"
#include "api/roles_api.h"
#include "api/settings_api.h"
#include "api/users_api.h"

namespace tbn::api {

void configure_user_routes(ApiScope& scope) {
    scope.get("", list_users);
    scope.post("", create_user);
    scope.put("/{user_id}", update_user);
    scope.del("/{user_id}", delete_user);
}

void configure_role_routes(ApiScope& scope) {
    scope.get("/definitions", list_permission_definitions);
    scope.get("", list_roles);
    scope.post("", create_role);
    scope.put("/{role_id}", update_role);
    scope.del("/{role_id}", delete_role);
}

void configure_alias_routes(ApiScope& scope) {
    scope.get("", list_aliases);
    scope.post("", create_alias);
    // `update_alias` and `delete_alias` read this placeholder with `request.param("name")`, so it
    // must keep that name in both places.
    scope.put("/{name}", update_alias);
    scope.del("/{name}", delete_alias);
    // These two are POST, while "/{name}" takes PUT and DELETE, so an alias called "expand" can
    // still be changed and deleted.
    scope.post("/expand", expand_aliases);
    scope.post("/preview", preview_alias);
}

void configure_param_cache_routes(ApiScope& scope) {
    scope.post("", save_param_cache);
    scope.get("/{template_id}", get_param_cache);
    scope.del("/{template_id}", clear_param_cache);
}

void configure_setting_routes(ApiScope& scope) {
    scope.get("", list_settings);
    scope.get("/{key}", get_setting);
    scope.put("/{key}", update_setting);
}

void configure_i18n_routes(ApiScope& scope) { scope.get("/{lang}", get_i18n); }

}  // namespace tbn::api
