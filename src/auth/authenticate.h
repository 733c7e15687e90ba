// Request authentication: the bearer token of a request turned into the signed-in `AuthUser`.
// Thread-safe; both functions take the database lock themselves, so call them without it.
#pragma once

#include <expected>
#include <optional>

#include "auth/users.h"
#include "http/request.h"
#include "store/db.h"
#include "util/error.h"

namespace tbn {

// Why a request carries no signed-in user; the API layer words each as its answer.
enum class AuthFailure { no_token, invalid_token, no_user };

// The active user of the request's bearer token (surrounding blanks of the token trimmed).
Fallible<store::AuthUser, AuthFailure> user_of_request(const http::Request& request,
                                                       store::SharedDb& db);
// The same steps without reasons: the active user, or none for every failure. The token is the
// header's rest after "Bearer " untrimmed.
std::optional<store::AuthUser> extract_bearer_token(const http::Request& request,
                                                    store::SharedDb& db);

}  // namespace tbn
