/*
 * Lists, creates, changes and deletes accounts for the app and resets their passwords. Every
 * changing handler passes the caller along with the target, and all but the reset also pass
 * service::kAppAccounts. The app's `is_admin` stands for the account's superuser flag in both
 * directions. The default password comes from the environment held in the app state, not from the
 * request.
 */
#include "api/app/admin_users.h"

#include "api/app/app_access.h"
#include "api/body_members.h"
#include "api/json_array.h"
#include "api/service_errors.h"
#include "service/users.h"

namespace tbn::api {
namespace {

// None when the member is not given; true only for the JSON true, so that 1 or "yes" clear it.
std::optional<bool> bool_member(const Json& body, std::string_view key) {
    const Json* value = given_member(body, key);
    if (!value) return std::nullopt;
    return value->is_boolean() && value->get<bool>();
}

}  // namespace

ApiResult app_admin_list_users(AppState& state, const store::AuthUser&, PathIds, http::Request&) {
    // `phone` and `department` are fixed empty strings, present only so that the item has those
    // members.
    const auto item = [](const store::AppUserListing& user) {
        return Json{{"id", user.id},
                    {"username", user.username},
                    {"display_name", user.display_name},
                    {"phone", ""},
                    {"department", ""},
                    {"is_admin", user.is_superuser},
                    {"role_id", user.role_id},
                    {"role_name", user.role_name},
                    {"created_at", user.created_at}};
    };
    return json_array_response(service::list_app_accounts(*state.db), item);
}

ApiResult app_admin_create_user(AppState& state, const store::AuthUser& caller, PathIds,
                                http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    // The sent password stays optional and the default one goes along beside it, so the service
    // can tell a password left out from one that was given. A new account is active from the
    // start, and an administrator only if `is_admin` is the JSON true.
    const service::NewAccount account{
        .username = string_member(*body, "username"),
        .display_name = string_member(*body, "display_name"),
        .password = optional_string_member(*body, "password"),
        .default_password = state.environment.app_default_password,
        .role_id = int_member(*body, "role_id"),
        .is_active = true,
        .is_superuser = bool_member(*body, "is_admin").value_or(false)};
    return app_success(service::create_account(*state.db, caller, account, service::kAppAccounts));
}

ApiResult app_admin_update_user(AppState& state, const store::AuthUser& caller, PathIds ids,
                                http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    // Here a flag that is not given stays none instead of becoming false as it does in creation.
    // An `is_admin` of 1 is given but is not the JSON true, so it asks for the flag to be cleared.
    service::AccountChanges changes{.role_id = int_member(*body, "role_id"),
                                    .is_superuser = bool_member(*body, "is_admin")};
    // Presence is checked first because string_member returns a plain string, which could not show
    // that the name was left out.
    if (given_member(*body, "display_name")) {
        changes.display_name = string_member(*body, "display_name");
    }
    return app_success(
        service::update_account(*state.db, caller, ids.id, changes, service::kAppAccounts));
}

ApiResult app_admin_delete_user(AppState& state, const store::AuthUser& caller, PathIds ids,
                                http::Request&) {
    return app_success(service::delete_account(*state.db, caller, ids.id, service::kAppAccounts));
}

ApiResult app_admin_reset_password(AppState& state, const store::AuthUser& caller, PathIds ids,
                                   http::Request&) {
    // The request body is not read: the new password can only be the configured default.
    return app_success(service::reset_to_default_password(*state.db, caller, ids.id,
                                                          state.environment.app_default_password));
}

}  // namespace tbn::api
