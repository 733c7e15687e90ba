// Administration: users, roles, marker aliases, the parameter cache, settings and translations.
#pragma once

#include "api/mod.h"

namespace tbn::api {

void configure_user_routes(ApiScope& scope);
void configure_role_routes(ApiScope& scope);
void configure_alias_routes(ApiScope& scope);
void configure_param_cache_routes(ApiScope& scope);
void configure_setting_routes(ApiScope& scope);
void configure_i18n_routes(ApiScope& scope);

}  // namespace tbn::api
