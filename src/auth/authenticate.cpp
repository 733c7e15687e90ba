/*
 * Checks a request's bearer token and loads its user, in one shared routine whose steps run from
 * header to token to database. The two public functions differ in whether blanks around the token
 * are trimmed and whether the reason for a failure is kept.
 */
#include "auth/authenticate.h"

#include <algorithm>

#include "auth/token.h"
#include "util/ascii_text.h"
#include "util/value.h"

namespace tbn {
namespace {

constexpr std::string_view kBearer = "Bearer ";

bool is_header_text(std::string_view value) {
    // Bytes from 0x80 up fail whether `char` is signed or not: they are either negative or above
    // 0x7E.
    return std::all_of(value.begin(), value.end(),
                       [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// The steps shared by `user_of_request` and `extract_bearer_token`.
Fallible<store::AuthUser, AuthFailure> read_request_user(const http::Request& request,
                                                         store::SharedDb& shared, bool trim_token) {
    const auto header = request.header("authorization");
    // The scheme is matched with its case and its space, so "bearer x" counts as no token.
    if (header.empty() || !is_header_text(header) || !header.starts_with(kBearer)) {
        return std::unexpected(AuthFailure::no_token);
    }
    auto token = header.substr(kBearer.size());
    if (trim_token) token = trim_blanks(token);
    const auto claims = verify_token(token);
    if (!claims) return std::unexpected(AuthFailure::invalid_token);
    const auto id = read_int_text(claims->sub);
    if (!id) return std::unexpected(AuthFailure::invalid_token);

    // The lambda's scope holds the lock for the load alone; the token is verified before it is
    // taken.
    auto user = [&] {
        auto db = store::lock_db(shared);
        return store::load_auth_user(db, *id);
    }();
    // A failed load, a missing user and an inactive one all give the same reason.
    if (!user || !user->is_active) return std::unexpected(AuthFailure::no_user);
    return *std::move(user);
}

}  // namespace

Fallible<store::AuthUser, AuthFailure> user_of_request(const http::Request& request,
                                                       store::SharedDb& db) {
    return read_request_user(request, db, true);
}

std::optional<store::AuthUser> extract_bearer_token(const http::Request& request,
                                                    store::SharedDb& db) {
    auto user = read_request_user(request, db, false);
    if (!user) return std::nullopt;
    return *std::move(user);
}

}  // namespace tbn
