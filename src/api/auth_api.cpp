#include "api/auth_api.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <optional>
#include <string>

#include "api/body_members.h"
#include "auth/authenticate.h"
#include "auth/credential_limits.h"
#include "auth/passwords.h"
#include "auth/token.h"
#include "auth/users.h"
#include "store/roles_table.h"
#include "store/users_table.h"

namespace tbn::api {
namespace {

constexpr const char* kBadCredentials = "Invalid username or password";

// Leading and trailing Unicode White_Space removed.
std::string trim_unicode_space(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    auto begin = 0;
    auto end = static_cast<std::int32_t>(text.size());
    while (begin < end) {
        auto next = begin;
        UChar32 c = 0;
        U8_NEXT(s, next, end, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    while (end > begin) {
        auto previous = end;
        UChar32 c = 0;
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return std::string(
        text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::expected<std::int64_t, ApiError> registration_role_id(Db& db, bool first_user) {
    if (auto id = store::role_id_by_name(db, first_user ? "admin" : "viewer")) {
        return *id;
    }
    auto lowest = store::lowest_role_id(db);
    if (!lowest) return api_error(500, "Roles missing, cannot register: " + lowest.error().message);
    return *lowest;
}

}  // namespace

ApiResult login(AppState& state, http::Request& request) {
    const auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto username = string_member(*body, "username");
    const auto password = string_member(*body, "password");
    // No such account can exist; answered before the lookup and the hashing.
    if (username.size() > kMaxUsernameBytes || password.size() > kMaxPasswordBytes) {
        return api_error(401, kBadCredentials);
    }
    auto user = [&] {
        auto db = lock_db(*state.db);
        return find_user_id_by_username(db, username);
    }();
    // The costly check runs after the lock is released, so sign-ins never stall other requests.
    const bool password_ok =
        verify_password(password, user ? user->password_hash : kUnknownUserHash);
    if (!user || !password_ok) return api_error(401, kBadCredentials);
    if (!user->is_active) {
        return api_error(401,
                         "Your account is awaiting Super Administrator approval before it can "
                         "sign in");
    }
    const auto token = issue_token(std::to_string(user->id));
    if (!token) return api_error(500, token.error().message);
    return json_response(Json{{"token", *token}, {"token_type", "bearer"}});
}

ApiResult register_user(AppState& state, http::Request& request) {
    const auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto username = trim_unicode_space(string_member(*body, "username"));
    const auto password = string_member(*body, "password");
    if (username.empty()) return api_error(400, "Username cannot be empty");
    if (password.empty()) return api_error(400, "Password cannot be empty");
    if (username.size() > kMaxUsernameBytes) return api_error(400, std::string(kUsernameTooLong));
    if (password.size() > kMaxPasswordBytes) return api_error(400, std::string(kPasswordTooLong));
    auto display_name = trim_unicode_space(string_member(*body, "display_name"));
    if (display_name.empty()) display_name = username;
    // Hashed before the lock is taken; the checks and the insert below stay under one lock, so
    // two registrations cannot both find the table empty.
    const auto hash = hash_password(password);

    auto db = lock_db(*state.db);
    if (store::username_taken(db, username)) {
        return api_error(400, "Username already exists");
    }
    const auto count = store::count_users(db);
    if (!count) return db_error(count.error());
    const bool first_user = *count == 0;
    const auto role_id = registration_role_id(db, first_user);
    if (!role_id) return std::unexpected(role_id.error());
    const auto inserted = store::insert_user(db, {.username = username,
                                                  .display_name = display_name,
                                                  .password_hash = hash,
                                                  .role_id = *role_id,
                                                  .is_active = first_user,
                                                  .is_superuser = first_user});
    if (!inserted) return db_error(inserted.error());
    return json_response(Json{
        {"success", true},
        {"needs_approval", !first_user},
        {"message", first_user ? "Registration complete \u2014 you are now the Super "
                                 "Administrator, please sign in"
                               : "Registration complete \u2014 the account must be approved and "
                                 "enabled by the Super Administrator before it can sign in"}});
}

ApiResult get_current_user(AppState&, const AuthUser& user, PathIds, http::Request&) {
    return json_response(Json{{"user",
                               {{"id", user.id},
                                {"username", user.username},
                                {"display_name", user.display_name},
                                {"is_superuser", user.is_superuser},
                                {"role", user.role_name},
                                {"permissions", effective_permissions(user)}}}});
}

ApiResult get_profile(AppState&, const AuthUser& user, PathIds, http::Request&) {
    return json_response(Json{{"id", user.id},
                              {"username", user.username},
                              {"display_name", user.display_name},
                              {"role", user.role_name},
                              {"role_id", user.role_id},
                              {"is_active", user.is_active},
                              {"is_superuser", user.is_superuser}});
}

ApiResult update_profile(AppState& state, const AuthUser& user, PathIds, http::Request& request) {
    const auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto display_name = optional_string_member(*body, "display_name");
    if (!display_name) return api_error(400, "Missing display_name field");
    {
        auto db = lock_db(*state.db);
        const auto updated = store::set_display_name(db, user.id, *display_name);
        if (!updated) return db_error(updated.error());
    }
    return json_response(
        Json{{"success", true}, {"display_name", *display_name}, {"message", "Profile saved"}});
}

ApiResult change_password(AppState& state, const AuthUser& user, PathIds, http::Request& request) {
    const auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    if (!verify_password(string_member(*body, "old_password"), user.password_hash)) {
        return api_error(400, "Current password is incorrect");
    }
    const auto new_password = string_member(*body, "new_password");
    if (new_password.empty()) return api_error(400, "New password cannot be empty");
    if (new_password.size() > kMaxPasswordBytes)
        return api_error(400, std::string(kPasswordTooLong));
    const auto hash = hash_password(new_password);  // before the lock, as in sign-in
    {
        auto db = lock_db(*state.db);
        const auto updated = store::set_password_hash(db, user.id, hash);
        if (!updated) return db_error(updated.error());
    }
    return message_reply("Password changed successfully");
}

ApiResult verify_auth(AppState&, http::Request& request) {
    const auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto claims = verify_token(string_member(*body, "token"));
    if (!claims) return api_error(401, "Invalid authentication token");
    return json_response(Json{{"valid", true}, {"sub", claims->sub}});
}

}  // namespace tbn::api
