// The sign-in check of a request: one checker, under the rule of the route's class
// (route_access.h), that answers the signed-in user or the refusal worded as the answer (401,
// then 403 "Insufficient permissions"). The route table runs it before a handler is entered.
// Thread-safe; call without the lock.
#pragma once

#include <expected>
#include <string_view>

#include "api/handler.h"
#include "api/route_access.h"
#include "auth/authenticate.h"
#include "util/error.h"

namespace tbn {

// The signed-in user as `rule` admits them; a permission checked after the body is left to
// `require_permission`.
Fallible<store::AuthUser, api::ApiError> authenticate(api::AppState& state,
                                                      const http::Request& request,
                                                      SignInRule rule = reasoned_route());
// The permission half of a rule, for a route that reads its body before it checks: superusers
// pass; others need the exact text in their role's list; else 403 "Insufficient permissions".
Fallible<void, api::ApiError> require_permission(const store::AuthUser& user,
                                                 std::string_view permission);

}  // namespace tbn
