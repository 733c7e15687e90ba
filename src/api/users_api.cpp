/*
 * Translates between HTTP requests and the account service: each handler that takes a body parses
 * it first, builds a service structure from its members, calls the service and words the result as
 * a reply. Create and update then load the account again, so the answer shows the stored row and
 * not the request's values. Errors of the body parser are returned as they are, while service
 * errors pass through `service_failure`.
 */
#include "api/users_api.h"

#include "api/body_members.h"
#include "api/json_array.h"
#include "api/service_errors.h"
#include "api/user_json.h"
#include "service/users.h"
#include "util/value.h"

namespace tbn::api {
namespace {

// A display name is stored as text whatever its JSON type, so the row stays readable.
std::string display_name_text(const Json& value) {
    // Text is taken as it is, without JSON quotes; null becomes empty text and other types are
    // stored as their JSON text.
    if (value.is_string()) return value.get<std::string>();
    return value.is_null() ? std::string() : json_to_text(value);
}

// The member when it is a JSON boolean, else none.
std::optional<bool> boolean_member(const Json& body, std::string_view key) {
    // A number or a string such as "true" counts as none here, the same as a missing member.
    const Json* value = find_member(body, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

// Shared ending of create and update: the reloaded account, or the failure of that reload.
ApiResult user_reply(const Result<store::AuthUser>& user) {
    if (!user) return service_failure(user.error());
    return data_reply(user_json(*user));
}

}  // namespace

ApiResult list_users(AppState& state, const store::AuthUser&, PathIds, http::Request&) {
    return data_array_reply(service::list_accounts(*state.db), user_json);
}

ApiResult create_user(AppState& state, const store::AuthUser& caller, PathIds,
                      http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    auto username = string_member(*body, "username");
    // A missing display name falls back to the username, a missing role id to 0, and a missing or
    // non-boolean `is_active` to true.
    service::NewAccount account{.username = username,
                                .display_name = string_member(*body, "display_name", username),
                                .password = string_member(*body, "password"),
                                .role_id = int_member(*body, "role_id").value_or(0),
                                .is_active = boolean_member(*body, "is_active").value_or(true)};
    auto id = service::create_account(*state.db, caller, account, service::kBrowserAccounts);
    if (!id) return service_failure(id.error());
    return user_reply(service::load_created_account(*state.db, *id));
}

ApiResult update_user(AppState& state, const store::AuthUser& caller, PathIds ids,
                      http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    // Unlike in `create_user`, a missing role id or active flag stays none here instead of getting
    // a default.
    service::AccountChanges changes{.password = string_member(*body, "password"),
                                    .role_id = int_member(*body, "role_id"),
                                    .is_active = boolean_member(*body, "is_active")};
    // Looked up by presence, not by type, so that `display_name_text` can accept a value of
    // another JSON type.
    if (const Json* name = find_member(*body, "display_name")) {
        changes.display_name = display_name_text(*name);
    }
    if (auto changed =
            service::update_account(*state.db, caller, ids.id, changes, service::kBrowserAccounts);
        !changed) {
        return service_failure(changed.error());
    }
    return user_reply(service::load_account(*state.db, ids.id));
}

ApiResult delete_user(AppState& state, const store::AuthUser& caller, PathIds ids, http::Request&) {
    if (auto deleted =
            service::delete_account(*state.db, caller, ids.id, service::kBrowserAccounts);
        !deleted) {
        return service_failure(deleted.error());
    }
    return message_reply("Deleted successfully");
}

}  // namespace tbn::api
