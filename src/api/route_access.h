// What a row of the route table asks of a request before its handler runs: the sign-in rule of
// the route's class (or none, for a public route), how much of a body it reads and the integer
// id its path names. Plain constants; the checks themselves are in request_auth.* and
// handler.cpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tbn {

// How a request without an active user is refused: `Reasoned` says why with one of the 401 texts
// "No authentication token provided" / "Invalid authentication token" / "User not found or
// disabled"; `Uniform` answers every such request with the first.
enum class TokenRefusal { Reasoned, Uniform };

// What a class of routes asks of its caller: the refusal, then the superuser flag or a
// permission (superusers hold every permission).
struct SignInRule {
    TokenRefusal refusal = TokenRefusal::Reasoned;
    bool superuser_only = false;
    std::string_view permission;  // "" when none is needed
    // The permission is checked only once the body has been read as JSON, so that a body that is
    // no JSON is refused (400) before a missing permission (403).
    bool permission_after_body = false;
};

// Reasoned refusals: the caller is told why (the browser's routes, and the app's profile,
// messages, report groups, icons and versions).
constexpr SignInRule reasoned_route(std::string_view permission = {}) {
    return {.refusal = TokenRefusal::Reasoned, .superuser_only = false, .permission = permission};
}
// Reasoned refusals, then superusers only (the app's data-source administration).
inline constexpr SignInRule kReasonedSuperuserRoute{
    .refusal = TokenRefusal::Reasoned, .superuser_only = true, .permission = {}};
// Uniform refusals: one answer whatever failed (the app's reports, grants, message deletion,
// version upload).
constexpr SignInRule uniform_route(std::string_view permission = {}) {
    return {.refusal = TokenRefusal::Uniform, .superuser_only = false, .permission = permission};
}
// Uniform refusals, then superusers only (the app's other administration).
inline constexpr SignInRule kUniformSuperuserRoute{
    .refusal = TokenRefusal::Uniform, .superuser_only = true, .permission = {}};

// A route's sign-in: none for a public route (sign-in, registration, the translation tables...).
using RouteSignIn = std::optional<SignInRule>;
inline constexpr RouteSignIn kPublicRoute = std::nullopt;

// How much of a body a route reads: the most bytes it takes, as sent and once decoded (more
// answers 413, unread when the length is told), and whether a multipart form is written to a
// file as it arrives instead of into memory. The sign-in rule is checked on the head, before
// any of the body is read.
struct RouteBody {
    std::size_t limit = 0;
    bool to_file = false;
};

// How a path id that is no integer is answered. `Unrouted`: like an unknown path (404 without a
// body), before the sign-in. `NotFound`: 404 "Not Found", before the sign-in. `NotFoundSignedIn`:
// 404 "Not Found", once the caller is signed in.
enum class BadPathId { Unrouted, NotFound, NotFoundSignedIn };

// The one integer id of a route's path ("{ds_id}", "{rid}"...); none when `name` is empty.
struct PathId {
    std::string_view name;
    BadPathId refusal = BadPathId::Unrouted;
};

}  // namespace tbn
