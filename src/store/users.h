// The `users` table joined with its role: the user a request acts as, loaded by id or name.
// Stateless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.h"

namespace tbn::store {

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

// A role's stored permission list; anything but a JSON array of strings reads as no permissions.
std::vector<std::string> parse_permissions(std::string_view text);

// An error also when no row matches, or the row does not read as a user.
Result<AuthUser> load_auth_user(Db& db, std::int64_t id);
Result<AuthUser> find_user_id_by_username(Db& db, std::string_view username);

}  // namespace tbn::store
