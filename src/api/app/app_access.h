// What the companion-app routes share after the route's sign-in check: the rule that a name the
// app sends must be the caller's own and the plain success answer.
// Stateless; call without the database lock.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/handler.h"
#include "api/service_errors.h"
#include "auth/users.h"
#include "util/error.h"

namespace tbn::api {

// A name the app sends for the user it acts on: absent or empty stands for the caller, the
// caller's own name (exact) is accepted, any other is 403. Gives the caller's username.
Fallible<std::string, ApiError> own_username(const store::AuthUser& user,
                                             const std::optional<std::string>& sent);

// The plain action answer {"success": true}.
ApiResult app_success();
// That answer once `done` succeeded, else the service's error as the route answers it.
template <class T>
ApiResult app_success(Result<T> done) {
    if (!done) return service_failure(std::move(done.error()));
    return app_success();
}

}  // namespace tbn::api
