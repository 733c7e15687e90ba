#include "api/admin_api.h"

#include "api/i18n_api.h"
#include "api/settings_api.h"

namespace tbn::api {

void configure_user_routes(ApiScope&) {}

void configure_role_routes(ApiScope&) {}

void configure_alias_routes(ApiScope&) {}

void configure_param_cache_routes(ApiScope&) {}

void configure_setting_routes(ApiScope& scope) {
    scope.get("", list_settings);
    scope.get("/{key}", get_setting);
    scope.put("/{key}", update_setting);
}

void configure_i18n_routes(ApiScope& scope) { scope.get("/{lang}", get_i18n); }

}  // namespace tbn::api
