/*
 * Turns account requests into calls of the accounts service and the results into JSON replies.
 * Handlers that need a body parse it first and return the parse error before doing anything else.
 * Except in `update_profile`, a missing or non-string member is passed on as empty text and judged
 * by the function called. The subject that `login` puts in a token is the user id as text, which
 * `verify_auth` hands back as `sub`.
 */
#include "api/auth_api.h"

#include <string>

#include "api/body_members.h"
#include "api/service_errors.h"
#include "auth/token.h"
#include "auth/users.h"
#include "service/accounts.h"

namespace tbn::api {

// Sign-in refusals answer 401, which no error kind stands for.
ApiResult login(AppState& state, http::Request& request) {
    const auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto user =
        service::sign_in(*state.db, string_member(*body, "username"),
                         string_member(*body, "password"), service::kBrowserOwnAccount);
    // `error()` may be read only when there is no user, hence the `!user` test in front. This case
    // must stay above the general refusal, which would otherwise catch it and tell someone
    // awaiting approval that the password is wrong.
    if (!user && user.error() == service::SignInRefusal::Inactive) {
        return api_error(401,
                         "Your account is awaiting Super Administrator approval before it can "
                         "sign in");
    }
    // The remaining refusals share one text, so the reply does not show which of them occurred.
    if (!user) return api_error(401, "Invalid username or password");
    // The credentials are accepted by now, so a failure to issue the token is the server's own
    // error, 500 and not 401.
    const auto token = issue_token(std::to_string(user->id));
    if (!token) return api_error(500, token.error().message);
    return json_response(Json{{"token", *token}, {"token_type", "bearer"}});
}

ApiResult register_user(AppState& state, http::Request& request) {
    const auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto registered = service::register_account(
        *state.db, {string_member(*body, "username"), string_member(*body, "display_name"),
                    string_member(*body, "password")});
    if (!registered) return service_failure(registered.error());
    // One flag decides both members, so they cannot disagree: the account made Super Administrator
    // gets `needs_approval` false and the text inviting it to sign in, any other gets true and the
    // text about approval.
    const bool first_user = registered->super_administrator;
    return json_response(Json{
        {"success", true},
        {"needs_approval", !first_user},
        {"message", first_user ? "Registration complete \u2014 you are now the Super "
                                 "Administrator, please sign in"
                               : "Registration complete \u2014 the account must be approved and "
                                 "enabled by the Super Administrator before it can sign in"}});
}

// Answers from the record passed in, without a query of its own. The permissions are computed by
// `effective_permissions` for this reply, not copied from a field.
ApiResult get_current_user(AppState&, const store::AuthUser& user, PathIds, http::Request&) {
    return json_response(Json{{"user",
                               {{"id", user.id},
                                {"username", user.username},
                                {"display_name", user.display_name},
                                {"is_superuser", user.is_superuser},
                                {"role", user.role_name},
                                {"permissions", effective_permissions(user)}}}});
}

// The flat form of the same record: no `user` wrapper and no permissions, but with `role_id` and
// `is_active`.
ApiResult get_profile(AppState&, const store::AuthUser& user, PathIds, http::Request&) {
    return json_response(Json{{"id", user.id},
                              {"username", user.username},
                              {"display_name", user.display_name},
                              {"role", user.role_name},
                              {"role_id", user.role_id},
                              {"is_active", user.is_active},
                              {"is_superuser", user.is_superuser}});
}

ApiResult update_profile(AppState& state, const store::AuthUser& user, PathIds,
                         http::Request& request) {
    const auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    // Needs a reader that tells absence from emptiness: {"display_name": 5} is refused with 400
    // here, while {"display_name": ""} goes on to the service.
    const auto display_name = optional_string_member(*body, "display_name");
    if (!display_name) return api_error(400, "Missing display_name field");
    if (auto changed = service::change_display_name(*state.db, user.id, *display_name); !changed) {
        return service_failure(changed.error());
    }
    // Echoes the name as it was sent, not as read back from the database.
    return json_response(
        Json{{"success", true}, {"display_name", *display_name}, {"message", "Profile saved"}});
}

ApiResult change_password(AppState& state, const store::AuthUser& user, PathIds,
                          http::Request& request) {
    const auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    // The service receives the whole signed-in user, not only the id as in `update_profile`.
    if (auto changed = service::change_own_password(
            *state.db, user, string_member(*body, "old_password"),
            string_member(*body, "new_password"), service::kBrowserOwnAccount);
        !changed) {
        return service_failure(changed.error());
    }
    return message_reply("Password changed successfully");
}

ApiResult verify_auth(AppState&, http::Request& request) {
    const auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto claims = verify_token(string_member(*body, "token"));
    // A failed check becomes 401, so a reply with `valid` set to false never occurs.
    if (!claims) return api_error(401, "Invalid authentication token");
    return json_response(Json{{"valid", true}, {"sub", claims->sub}});
}

}  // namespace tbn::api
