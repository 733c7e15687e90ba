#include "api/auth_api.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <optional>
#include <string>

#include "api/request_auth.h"
#include "auth/authenticate.h"
#include "auth/passwords.h"
#include "auth/token.h"
#include "auth/users.h"
#include "auth/credential_limits.h"
#include "store/rows.h"

namespace tbn::api {
namespace {

constexpr const char* kBadCredentials = "Invalid username or password";

// A body field that is a JSON string, or none (missing, another type, or a body that is no object).
std::optional<std::string> string_field(const Json& body, const char* key) {
    if (!body.is_object()) return std::nullopt;
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string text_field(const Json& body, const char* key) {
    return string_field(body, key).value_or("");
}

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
    if (auto id = query_single_int(db, "SELECT id FROM roles WHERE name=?1",
                                   {std::string(first_user ? "admin" : "viewer")})) {
        return *id;
    }
    auto lowest = query_single_int(db, "SELECT id FROM roles ORDER BY id LIMIT 1");
    if (!lowest) return api_error(500, "Roles missing, cannot register: " + lowest.error().message);
    return *lowest;
}

ApiResult login(AppState& state, http::Request& request) {
    const auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto username = text_field(*body, "username");
    const auto password = text_field(*body, "password");
    // No such account can exist; answered before the lookup and the hashing.
    if (username.size() > kMaxUsernameBytes || password.size() > kMaxPasswordBytes) {
        return api_error(401, kBadCredentials);
    }
    auto user = [&] {
        auto db = lock_db(*state.db);
        return find_user_id_by_username(*db, username);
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
    const auto username = trim_unicode_space(text_field(*body, "username"));
    const auto password = text_field(*body, "password");
    if (username.empty()) return api_error(400, "Username cannot be empty");
    if (password.empty()) return api_error(400, "Password cannot be empty");
    if (username.size() > kMaxUsernameBytes) return api_error(400, std::string(kUsernameTooLong));
    if (password.size() > kMaxPasswordBytes) return api_error(400, std::string(kPasswordTooLong));
    auto display_name = trim_unicode_space(text_field(*body, "display_name"));
    if (display_name.empty()) display_name = username;
    // Hashed before the lock is taken; the checks and the insert below stay under one lock, so
    // two registrations cannot both find the table empty.
    const auto hash = hash_password(password);

    auto db = lock_db(*state.db);
    if (query_single_int(*db, "SELECT id FROM users WHERE username=?1", {username})) {
        return api_error(400, "Username already exists");
    }
    const auto count = query_single_int(*db, "SELECT COUNT(*) FROM users");
    if (!count) return db_error(count.error());
    const bool first_user = *count == 0;
    const auto role_id = registration_role_id(*db, first_user);
    if (!role_id) return std::unexpected(role_id.error());
    const std::int64_t flag = first_user ? 1 : 0;
    const auto inserted = db->execute(
        "INSERT INTO users(username, display_name, password_hash, role_id, is_active, "
        "is_superuser) VALUES (?1,?2,?3,?4,?5,?6)",
        {username, display_name, hash, *role_id, flag, flag});
    if (!inserted) return db_error(inserted.error());
    return json_response(Json{
        {"success", true},
        {"needs_approval", !first_user},
        {"message", first_user ? "Registration complete \u2014 you are now the Super "
                                 "Administrator, please sign in"
                               : "Registration complete \u2014 the account must be approved and "
                                 "enabled by the Super Administrator before it can sign in"}});
}

ApiResult get_current_user(AppState& state, http::Request& request) {
    const auto user = authenticate(state, request);
    if (!user) return std::unexpected(user.error());
    return json_response(Json{{"user",
                               {{"id", user->id},
                                {"username", user->username},
                                {"display_name", user->display_name},
                                {"is_superuser", user->is_superuser},
                                {"role", user->role_name},
                                {"permissions", effective_permissions(*user)}}}});
}

ApiResult get_profile(AppState& state, http::Request& request) {
    const auto user = authenticate(state, request);
    if (!user) return std::unexpected(user.error());
    return json_response(Json{{"id", user->id},
                              {"username", user->username},
                              {"display_name", user->display_name},
                              {"role", user->role_name},
                              {"role_id", user->role_id},
                              {"is_active", user->is_active},
                              {"is_superuser", user->is_superuser}});
}

ApiResult update_profile(AppState& state, http::Request& request) {
    const auto user = authenticate(state, request);
    if (!user) return std::unexpected(user.error());
    const auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto display_name = string_field(*body, "display_name");
    if (!display_name) return api_error(400, "Missing display_name field");
    {
        auto db = lock_db(*state.db);
        const auto updated =
            db->execute("UPDATE users SET display_name=?1 WHERE id=?2", {*display_name, user->id});
        if (!updated) return db_error(updated.error());
    }
    return json_response(
        Json{{"success", true}, {"display_name", *display_name}, {"message", "Profile saved"}});
}

ApiResult change_password(AppState& state, http::Request& request) {
    const auto user = authenticate(state, request);
    if (!user) return std::unexpected(user.error());
    const auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    if (!verify_password(text_field(*body, "old_password"), user->password_hash)) {
        return api_error(400, "Current password is incorrect");
    }
    const auto new_password = text_field(*body, "new_password");
    if (new_password.empty()) return api_error(400, "New password cannot be empty");
    if (new_password.size() > kMaxPasswordBytes) return api_error(400, std::string(kPasswordTooLong));
    const auto hash = hash_password(new_password);  // before the lock, as in sign-in
    {
        auto db = lock_db(*state.db);
        const auto updated =
            db->execute("UPDATE users SET password_hash=?1 WHERE id=?2", {hash, user->id});
        if (!updated) return db_error(updated.error());
    }
    return message_reply("Password changed successfully");
}

ApiResult verify_auth(AppState&, http::Request& request) {
    const auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto claims = verify_token(text_field(*body, "token"));
    if (!claims) return api_error(401, "Invalid authentication token");
    return json_response(Json{{"valid", true}, {"sub", claims->sub}});
}

}  // namespace

void configure_auth_routes(ApiScope& scope) {
    scope.post("/login", login);
    scope.post("/register", register_user);
    scope.get("/me", get_current_user);
    scope.get("/profile", get_profile);
    scope.put("/profile", update_profile);
    scope.post("/change-password", change_password);
    scope.post("/verify", verify_auth);
}

}  // namespace tbn::api
