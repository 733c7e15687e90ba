// The signed-in user as loaded per request (`AuthUser`), its loaders and the permission checks.
// Thread-safe; the loaders need the caller to hold the configuration-database lock.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.h"

namespace tbn {

struct AuthUser {
    std::int64_t id = 0;
    std::string username;
    std::string display_name;
    std::string password_hash;
    std::int64_t role_id = 0;
    bool is_active = false;
    bool is_superuser = false;
    std::string role_name;  // the role's display name, empty without a role
    std::vector<std::string> permissions;
};

// What `effective_permissions` reports for a superuser (the built-in administrator role's list).
inline constexpr std::array<std::string_view, 6> kSuperuserPermissions = {
    "datasource:view", "datasource:manage", "dataset:view",
    "dataset:manage",  "user:manage",       "role:manage"};

// REQUIRES: the connection is locked. An error also when no row matches.
Result<AuthUser> load_auth_user(Db& db, std::int64_t id);
Result<AuthUser> find_user_id_by_username(Db& db, std::string_view username);

std::vector<std::string> effective_permissions(const AuthUser& user);
// Superusers pass; others need the exact text in their role's list.
bool has_permission(const AuthUser& user, std::string_view permission);

}  // namespace tbn
