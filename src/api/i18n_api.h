// The translation endpoint GET "/api/i18n/{lang}": a table as `data`, without a token.
// Stateless; any thread.
#pragma once

#include "api/handler.h"

namespace tbn::api {

PublicHandlerFn get_i18n;

}  // namespace tbn::api
