#include "api/users_api.h"

#include "api/record_access.h"
#include "api/record_statements.h"
#include "api/request_auth.h"
#include "api/user_json.h"
#include "auth/credential_limits.h"
#include "auth/passwords.h"
#include "store/roles_table.h"
#include "store/users_table.h"
#include "util/value.h"

namespace tbn::api {
namespace {

constexpr std::string_view kManage = "user:manage";
constexpr std::string_view kNotFound = "User not found";

std::unexpected<ApiError> refused() {
    return api_error(403, "Insufficient permissions");
}

// A superuser's account, by its flag or by its role.
bool is_superuser_account(Db& db, const store::UserRow& row) {
    return row.is_superuser || store::is_admin_role(db, row.role_id);
}

// Checked before hashing, which a long password would make costly.
std::optional<std::unexpected<ApiError>> password_too_long(const Json& body) {
    if (string_member(body, "password").size() <= kMaxPasswordBytes) return std::nullopt;
    return api_error(400, std::string(kPasswordTooLong));
}

// Hashed here, before any lock: a password that is a non-empty JSON string, else none.
std::optional<std::string> new_password_hash(const Json& body) {
    const auto password = string_member(body, "password");
    if (password.empty()) return std::nullopt;
    return hash_password(password);
}

// A display name is stored as text whatever its JSON type, so the row stays readable.
std::string display_name_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return value.is_null() ? std::string() : json_to_text(value);
}

ApiResult answer_user(AppState& state, std::int64_t id, std::uint16_t missing_status,
                      std::string_view missing_text) {
    auto db = lock_db(*state.db);
    auto user = load_auth_user(db, id);
    if (!user) return api_error(missing_status, std::string(missing_text));
    return data_reply(user_json(*user));
}

}  // namespace

ApiResult list_users(AppState& state, http::Request& request) {
    if (auto user = authenticate(state, request, browser_route(kManage)); !user) {
        return std::unexpected(user.error());
    }
    auto db = lock_db(*state.db);
    auto users = store::list_users(db);
    if (!users) return db_error(users.error());
    return data_reply(users_json(*users));
}

ApiResult create_user(AppState& state, http::Request& request) {
    auto caller = authenticate(state, request, browser_route(kManage));
    if (!caller) return std::unexpected(caller.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto username = string_member(*body, "username");
    if (username.size() > kMaxUsernameBytes) return api_error(400, std::string(kUsernameTooLong));
    if (auto refusal = password_too_long(*body)) return *refusal;
    const auto role_id = int_member(*body, "role_id").value_or(0);
    const auto hash = new_password_hash(*body);
    const Json* display_name = find_member(*body, "display_name");
    const Json* active = find_member(*body, "is_active");

    std::int64_t id = 0;
    {
        auto db = lock_db(*state.db);
        if (store::username_taken(db, username)) return api_error(400, "Username already exists");
        if (!store::role_exists(db, role_id)) {
            return api_error(400, "Role not found");
        }
        if (!hash) return api_error(400, "Password cannot be empty");
        const bool superuser = store::is_admin_role(db, role_id);
        if (superuser && !caller->is_superuser) return refused();
        auto inserted = store::insert_user(
            db, {.username = username,
                  .display_name = display_name && display_name->is_string()
                                      ? display_name->get<std::string>()
                                      : username,
                  .password_hash = *hash,
                  .role_id = role_id,
                  .is_active = active && active->is_boolean() ? active->get<bool>() : true,
                  .is_superuser = superuser});
        if (!inserted) return db_error(inserted.error());
        id = *inserted;
    }
    return answer_user(state, id, 500, "Failed to create user");
}

ApiResult update_user(AppState& state, http::Request& request) {
    auto caller = authenticate(state, request, browser_route(kManage));
    if (!caller) return std::unexpected(caller.error());
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto path = path_id(request, "user_id");
    if (!path) return std::unexpected(path.error());
    const auto id = *path;
    if (auto refusal = password_too_long(*body)) return *refusal;
    const auto hash = new_password_hash(*body);
    {
        auto db = lock_db(*state.db);
        auto current = store::find_user_row(db, id);
        if (!current) return db_error(current.error());
        if (!*current) return api_error(404, std::string(kNotFound));
        if (!caller->is_superuser && is_superuser_account(db, **current)) return refused();

        store::UserChanges changes;
        if (const Json* name = find_member(*body, "display_name")) {
            changes.display_name = display_name_text(*name);
        }
        changes.password_hash = hash;
        std::int64_t role_id = (*current)->role_id;
        if (const auto new_role = int_member(*body, "role_id")) {
            if (!store::role_exists(db, *new_role)) {
                return api_error(400, "Role not found");
            }
            role_id = *new_role;
            changes.role_id = role_id;
        }
        const Json* active = find_member(*body, "is_active");
        const bool sets_active = active && active->is_boolean();
        if (sets_active) changes.is_active = active->get<bool>();
        const bool superuser = store::is_admin_role(db, role_id);
        if (superuser && !caller->is_superuser) return refused();
        if (store::is_active_admin(db, id, (*current)->role_id)) {
            const bool stays = (!sets_active || active->get<bool>()) && superuser;
            if (!stays && store::count_other_active_admins(db, id) == 0) {
                return api_error(400, "Cannot disable or demote the last active Super Administrator");
            }
        }
        changes.is_superuser = superuser;
        if (auto changed = store::update_user(db, id, changes); !changed) {
            return db_error(changed.error());
        }
    }
    return answer_user(state, id, 404, kNotFound);
}

ApiResult delete_user(AppState& state, http::Request& request) {
    auto caller = authenticate(state, request, browser_route(kManage));
    if (!caller) return std::unexpected(caller.error());
    const auto path = path_id(request, "user_id");
    if (!path) return std::unexpected(path.error());
    const auto id = *path;
    auto db = lock_db(*state.db);
    auto current = store::find_user_row(db, id);
    if (!current) return db_error(current.error());
    if (!*current) return api_error(404, std::string(kNotFound));
    const store::UserRow& row = **current;
    if (!caller->is_superuser && is_superuser_account(db, row)) return refused();
    if (row.username == "admin") return api_error(400, "Built-in administrator cannot be deleted");
    if (row.is_active && store::is_admin_role(db, row.role_id) && store::count_other_active_admins(db, id) == 0) {
        return api_error(400, "Cannot delete the last active Super Administrator");
    }
    if (auto free = refuse_while_referenced(store::count_user_report_grants(db, id),
                                            "This user still has {} report grants. Remove them "
                                            "first.");
        !free) {
        return std::unexpected(free.error());
    }
    if (auto deleted = store::delete_user(db, id); !deleted) {
        return db_error(deleted.error());
    }
    return message_reply("Deleted successfully");
}

}  // namespace tbn::api
