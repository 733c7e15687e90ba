// The handlers of "/api/aliases": the marker-alias store listed, changed and expanded, and the
// live preview of one marker. Stateless; the store keeps its own lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

ApiResult list_aliases(AppState& state, const store::AuthUser& caller, PathIds ids,
                       http::Request& request);
// The three changes need `template:manage`; a failed or refused store write answers 500.
ApiResult create_alias(AppState& state, const store::AuthUser& caller, PathIds ids,
                       http::Request& request);
ApiResult update_alias(AppState& state, const store::AuthUser& caller, PathIds ids,
                       http::Request& request);
ApiResult delete_alias(AppState& state, const store::AuthUser& caller, PathIds ids,
                       http::Request& request);
ApiResult expand_aliases(AppState& state, const store::AuthUser& caller, PathIds ids,
                         http::Request& request);
ApiResult preview_alias(AppState& state, const store::AuthUser& caller, PathIds ids,
                        http::Request& request);

}  // namespace tbn::api
