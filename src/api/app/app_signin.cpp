#include "api/app/app_signin.h"

#include "api/app/app_access.h"
#include "api/body_members.h"
#include "auth/credential_limits.h"
#include "auth/passwords.h"
#include "auth/token.h"
#include "store/users_table.h"

namespace tbn::api {
namespace {

Json app_user_info(const AuthUser& user) {
    return Json{{"id", user.id}, {"username", user.username}, {"display_name", user.display_name},
                {"phone", ""},   {"department", ""},          {"is_admin", user.is_superuser}};
}

std::expected<AuthUser, ApiError> user_by_name(AppState& state, std::string_view username) {
    auto db = lock_db(*state.db);
    auto user = find_user_id_by_username(db, username);
    if (!user) return api_error(404, "User not found");
    return *std::move(user);
}

// The caller, the body, and the stored row of the user named as the caller.
struct ProfileRequest {
    Json body;
    AuthUser user;
};
std::expected<ProfileRequest, ApiError> profile_request(AppState& state, const AuthUser& caller,
                                                        const http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    auto name = own_username(caller, optional_string_member(*body, "username"));
    if (!name) return std::unexpected(name.error());
    auto user = user_by_name(state, *name);
    if (!user) return std::unexpected(user.error());
    return ProfileRequest{*std::move(body), *std::move(user)};
}

// Runs one write of the user's row under the lock.
template <typename Write>
ApiResult store_user_change(AppState& state, Write write) {
    auto db = lock_db(*state.db);
    if (auto updated = write(db); !updated) return db_error(updated.error());
    return json_response(Json{{"success", true}});
}

}  // namespace

ApiResult app_login(AppState& state, http::Request& request) {
    const auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto username = string_member(*body, "username");
    const auto password = string_member(*body, "password");
    auto user = [&] {
        auto db = lock_db(*state.db);
        return find_user_id_by_username(db, username);
    }();
    // Checked off the lock: other requests go on while the costly hash runs.
    const bool password_ok =
        verify_password(password, user ? user->password_hash : kUnknownUserHash);
    if (!user || !password_ok) return api_error(401, "Invalid username or password");
    if (!user->is_active) return api_error(400, "Account is disabled");
    const auto token = issue_token(std::to_string(user->id));
    if (!token) return api_error(500, token.error().message);
    return json_response(
        Json{{"success", true}, {"token", *token}, {"user", app_user_info(*user)}});
}

ApiResult app_get_profile(AppState& state, const AuthUser& caller, PathIds,
                          http::Request& request) {
    auto name = own_username(caller, request.query("username"));
    if (!name) return std::unexpected(name.error());
    auto user = user_by_name(state, *name);
    if (!user) return std::unexpected(user.error());
    return json_response(app_user_info(*user));
}

ApiResult app_update_profile(AppState& state, const AuthUser& caller, PathIds,
                             http::Request& request) {
    auto profile = profile_request(state, caller, request);
    if (!profile) return std::unexpected(profile.error());
    const auto display_name = string_member(profile->body, "display_name");
    return store_user_change(
        state, [&](Db& db) { return store::set_display_name(db, profile->user.id, display_name); });
}

ApiResult app_change_password(AppState& state, const AuthUser& caller, PathIds,
                              http::Request& request) {
    auto profile = profile_request(state, caller, request);
    if (!profile) return std::unexpected(profile.error());
    const auto& body = profile->body;
    if (!verify_password(string_member(body, "old_password"), profile->user.password_hash)) {
        return api_error(400, "Current password is incorrect");
    }
    const auto new_password = string_member(body, "new_password");
    if (new_password.empty()) return api_error(400, "Password cannot be empty");
    if (new_password.size() > kMaxPasswordBytes) {
        return api_error(400, std::string(kPasswordTooLong));
    }
    const auto hash = hash_password(new_password);
    return store_user_change(
        state, [&](Db& db) { return store::set_password_hash(db, profile->user.id, hash); });
}

}  // namespace tbn::api
