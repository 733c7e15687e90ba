#include "api/app/admin_users.h"

#include "api/app/app_access.h"
#include "api/record_statements.h"
#include "api/request_auth.h"
#include "store/roles_table.h"
#include "store/users_table.h"
#include "auth/credential_limits.h"
#include "auth/passwords.h"

namespace tbn::api {
namespace {

constexpr std::string_view kNotFound = "User not found";
constexpr std::string_view kRoleNotFound = "Role not found";
// The least-privileged built-in role, for users created without one.
constexpr std::string_view kDefaultRole = "viewer";

// The password a user gets when none is sent (TBN_APP_DEFAULT_PASSWORD); never logged.
std::expected<std::string, ApiError> default_password(const platform::Environment& env) {
    if (!env.app_default_password || env.app_default_password->empty()) {
        return api_error(400, "No default password is configured");
    }
    return *env.app_default_password;
}

// The sent password, or the default one when none is sent as text; hashed by the caller
// before the lock is taken.
std::expected<std::string, ApiError> new_password(const Json& body,
                                                  const platform::Environment& env) {
    auto password = optional_string_member(body, "password");
    if (!password) {
        auto fallback = default_password(env);
        if (!fallback) return fallback;
        password = *std::move(fallback);
    }
    if (password->empty()) return api_error(400, "Password cannot be empty");
    if (password->size() > kMaxPasswordBytes) return api_error(400, std::string(kPasswordTooLong));
    return *password;
}

std::optional<bool> bool_member(const Json& body, std::string_view key) {
    const Json* value = given_member(body, key);
    if (!value) return std::nullopt;
    return value->is_boolean() && value->get<bool>();
}

// Refuses to take the last active superuser away, as `refusal` words it.
std::expected<void, ApiError> keep_a_superuser(Db& db, const store::UserRow& user, std::int64_t id,
                                               std::string_view refusal) {
    if (!user.is_active || !user.is_superuser) return {};
    auto others = store::count_other_active_superusers(db, id);
    if (!others) return db_error(others.error());
    if (*others == 0) return api_error(400, std::string(refusal));
    return {};
}

// The user's row under the held lock; 404 when there is none or it cannot be read.
std::expected<store::UserRow, ApiError> existing_user(Db& db, std::int64_t id) {
    auto row = store::find_user_row(db, id);
    if (!row || !*row) return api_error(404, std::string(kNotFound));
    return **row;
}

}  // namespace

ApiResult app_admin_list_users(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, kAppAdminRoute); !user)
        return std::unexpected(user.error());
    auto db = lock_db(*state.db);
    auto users = store::list_app_users(db);
    if (!users) return db_error(users.error());
    Json items = Json::array();
    for (const auto& user : *users) {
        items.push_back(Json{{"id", user.id},
                             {"username", user.username},
                             {"display_name", user.display_name},
                             {"phone", ""},
                             {"department", ""},
                             {"is_admin", user.is_superuser},
                             {"role_id", user.role_id},
                             {"role_name", user.role_name},
                             {"created_at", user.created_at}});
    }
    return json_response(items);
}

ApiResult app_admin_create_user(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, kAppAdminRoute); !user)
        return std::unexpected(user.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    store::NewUser user{.username = string_member(*body, "username"),
                        .display_name = string_member(*body, "display_name"),
                        .password_hash = {},
                        .role_id = 0,
                        .is_active = true,
                        .is_superuser = bool_member(*body, "is_admin").value_or(false)};
    if (user.username.size() > kMaxUsernameBytes) {
        return api_error(400, std::string(kUsernameTooLong));
    }
    auto password = new_password(*body, state.environment);
    if (!password) return std::unexpected(password.error());
    user.password_hash = hash_password(*password);
    const auto role_id = int_member(*body, "role_id");

    auto db = lock_db(*state.db);
    if (store::username_taken(db, user.username)) return api_error(400, "Username already exists");
    if (role_id) {
        if (!store::role_exists(db, *role_id)) return api_error(400, std::string(kRoleNotFound));
        user.role_id = *role_id;
    } else {
        const auto viewer = store::role_id_by_name(db, std::string(kDefaultRole));
        if (!viewer) return api_error(400, std::string(kRoleNotFound));
        user.role_id = *viewer;
    }
    if (auto inserted = store::insert_user(db, user); !inserted) {
        return db_error(inserted.error());
    }
    return app_success();
}

ApiResult app_admin_update_user(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, kAppAdminRoute); !user)
        return std::unexpected(user.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto id = int_param(request, "uid");
    const auto role_id = int_member(*body, "role_id");
    const auto superuser = bool_member(*body, "is_admin");
    store::UserChanges changes{.display_name = std::nullopt,
                               .password_hash = std::nullopt,
                               .role_id = role_id,
                               .is_active = std::nullopt,
                               .is_superuser = superuser};
    if (given_member(*body, "display_name")) {
        changes.display_name = string_member(*body, "display_name");
    }

    auto db = lock_db(*state.db);
    auto current = existing_user(db, id);
    if (!current) return std::unexpected(current.error());
    if (role_id && !store::role_exists(db, *role_id)) return api_error(400, std::string(kRoleNotFound));
    if (superuser && !*superuser) {
        if (auto kept = keep_a_superuser(db, *current, id,
                                         "Cannot disable or demote the last active Super "
                                         "Administrator");
            !kept) {
            return std::unexpected(kept.error());
        }
    }
    if (auto changed = store::update_user(db, id, changes); !changed) {
        return db_error(changed.error());
    }
    return app_success();
}

ApiResult app_admin_delete_user(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, kAppAdminRoute); !user)
        return std::unexpected(user.error());
    const auto id = int_param(request, "uid");
    auto db = lock_db(*state.db);
    auto current = existing_user(db, id);
    if (!current) return std::unexpected(current.error());
    if (auto kept = keep_a_superuser(db, *current, id,
                                     "Cannot delete the last active Super Administrator");
        !kept) {
        return std::unexpected(kept.error());
    }
    if (auto deleted = store::delete_user_with_grants(db, id); !deleted) {
        return db_error(deleted.error());
    }
    return app_success();
}

ApiResult app_admin_reset_password(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, kAppAdminRoute); !user)
        return std::unexpected(user.error());
    const auto id = int_param(request, "uid");
    {
        auto db = lock_db(*state.db);
        if (auto current = existing_user(db, id); !current) {
            return std::unexpected(current.error());
        }
    }
    auto password = default_password(state.environment);
    if (!password) return std::unexpected(password.error());
    const auto hash = hash_password(*password);
    auto db = lock_db(*state.db);
    auto changed = store::set_password_hash(db, id, hash);
    if (!changed) return db_error(changed.error());
    if (!*changed) return api_error(404, std::string(kNotFound));
    return app_success();
}

}  // namespace tbn::api
