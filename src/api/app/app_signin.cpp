/*
 * Signs app users in and lets them read their profile, change their display name and change their
 * password. Sign-in takes a name and password and answers with a token; the other handlers already
 * have a signed-in caller. Those first match the name the app sends against the caller and then
 * load the account's row again, so they work on its present state rather than on the caller
 * record. Both changing handlers share one step that yields the parsed body together with that
 * row.
 */
#include "api/app/app_signin.h"

#include "api/app/app_access.h"
#include "api/body_members.h"
#include "auth/token.h"
#include "service/accounts.h"
#include "util/error.h"

namespace tbn::api {
namespace {

// Sign-in and profile share this shape. `phone` and `department` are fixed empty strings.
Json app_user_info(const store::AuthUser& user) {
    return Json{{"id", user.id}, {"username", user.username}, {"display_name", user.display_name},
                {"phone", ""},   {"department", ""},          {"is_admin", user.is_superuser}};
}

// The account named as the caller, as it reads now.
Fallible<store::AuthUser, ApiError> own_account(AppState& state, const store::AuthUser& caller,
                                                const std::optional<std::string>& sent) {
    // The name is checked before the database is asked, so another user's name answers 403 whether
    // or not such an account exists.
    auto name = own_username(caller, sent);
    if (!name) return std::unexpected(name.error());
    auto account = service::account_named(*state.db, *name);
    if (!account) return service_failure(account.error());
    return *std::move(account);
}

// The body and the stored row of the user it names as the caller.
struct ProfileRequest {
    Json body;
    store::AuthUser user;
};
// The name is read from the body's `username`; without one the caller is meant. The body is
// returned too, as the handlers still need their own members from it.
Fallible<ProfileRequest, ApiError> profile_request(AppState& state, const store::AuthUser& caller,
                                                   const http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    auto user = own_account(state, caller, optional_string_member(*body, "username"));
    if (!user) return std::unexpected(user.error());
    return ProfileRequest{*std::move(body), *std::move(user)};
}

}  // namespace

ApiResult app_login(AppState& state, http::Request& request) {
    const auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto user = service::sign_in(*state.db, string_member(*body, "username"),
                                       string_member(*body, "password"), service::kAppOwnAccount);
    // A wrong name or password answers 401, which no error kind stands for.
    if (!user && user.error() == service::SignInRefusal::BadCredentials) {
        return api_error(401, "Invalid username or password");
    }
    // Wrong credentials were answered above, so any refusal that is left gets this answer.
    if (!user) return api_error(400, "Account is disabled");
    // The token is issued for the account's id written as text, not for the username.
    const auto token = issue_token(std::to_string(user->id));
    if (!token) return api_error(500, token.error().message);
    return json_response(
        Json{{"success", true}, {"token", *token}, {"user", app_user_info(*user)}});
}

ApiResult app_get_profile(AppState& state, const store::AuthUser& caller, PathIds,
                          http::Request& request) {
    // The profile is read without a body, so the name comes from the query string here.
    auto user = own_account(state, caller, request.query("username"));
    if (!user) return std::unexpected(user.error());
    return json_response(app_user_info(*user));
}

ApiResult app_update_profile(AppState& state, const store::AuthUser& caller, PathIds,
                             http::Request& request) {
    auto profile = profile_request(state, caller, request);
    if (!profile) return std::unexpected(profile.error());
    // Only `display_name` is taken from the body, and the row to change is chosen by the id just
    // loaded.
    return app_success(service::change_display_name(*state.db, profile->user.id,
                                                    string_member(profile->body, "display_name")));
}

ApiResult app_change_password(AppState& state, const store::AuthUser& caller, PathIds,
                              http::Request& request) {
    auto profile = profile_request(state, caller, request);
    if (!profile) return std::unexpected(profile.error());
    const auto& body = profile->body;
    // The service gets the whole loaded row along with the old and the new password; the old one
    // is not compared here.
    return app_success(
        service::change_own_password(*state.db, profile->user, string_member(body, "old_password"),
                                     string_member(body, "new_password"), service::kAppOwnAccount));
}

}  // namespace tbn::api
