#include "auth/authenticate.h"

#include "util/value.h"

#include <algorithm>

#include "auth/token.h"

namespace tbn {
namespace {

constexpr std::string_view kBearer = "Bearer ";

bool is_header_text(std::string_view value) {
    return std::all_of(value.begin(), value.end(),
                       [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view kBlanks = " \t";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

enum class Failure { no_token, invalid_token, no_user };

// The steps shared by `authenticate` and `extract_bearer_token`.
std::expected<AuthUser, Failure> user_of_request(const http::Request& request, SharedDb& shared,
                                                 bool trim_token) {
    const auto header = request.header("authorization");
    if (header.empty() || !is_header_text(header) || !header.starts_with(kBearer)) {
        return std::unexpected(Failure::no_token);
    }
    auto token = header.substr(kBearer.size());
    if (trim_token) token = trim_blanks(token);
    const auto claims = verify_token(token);
    if (!claims) return std::unexpected(Failure::invalid_token);
    const auto id = read_int_text(claims->sub);
    if (!id) return std::unexpected(Failure::invalid_token);

    auto user = [&] {
        auto db = lock_db(shared);
        return load_auth_user(*db, *id);
    }();
    if (!user || !user->is_active) return std::unexpected(Failure::no_user);
    return *std::move(user);
}

}  // namespace

std::expected<AuthUser, api::ApiError> authenticate(api::AppState& state,
                                                    const http::Request& request) {
    auto user = user_of_request(request, *state.db, true);
    if (user) return *std::move(user);
    switch (user.error()) {
        case Failure::no_token:
            return api::api_error(401, "No authentication token provided");
        case Failure::invalid_token:
            return api::api_error(401, "Invalid authentication token");
        case Failure::no_user:
            break;
    }
    return api::api_error(401, "User not found or disabled");
}

std::expected<AuthUser, api::ApiError> authenticate_with_permission(api::AppState& state,
                                                                    const http::Request& request,
                                                                    std::string_view permission) {
    auto user = authenticate(state, request);
    if (!user) return user;
    if (auto allowed = require_permission(*user, permission); !allowed) {
        return std::unexpected(allowed.error());
    }
    return user;
}

std::optional<AuthUser> extract_bearer_token(const http::Request& request, SharedDb& db) {
    auto user = user_of_request(request, db, false);
    if (!user) return std::nullopt;
    return *std::move(user);
}

}  // namespace tbn
