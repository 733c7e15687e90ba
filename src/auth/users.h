// The permission checks of the signed-in user as loaded per request (`AuthUser`, in the store).
// Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "store/users.h"

namespace tbn {

// What `effective_permissions` reports for a superuser (the built-in administrator role's list).
inline constexpr std::array<std::string_view, 6> kSuperuserPermissions = {
    "datasource:view", "datasource:manage", "dataset:view",
    "dataset:manage",  "user:manage",       "role:manage"};

std::vector<std::string> effective_permissions(const store::AuthUser& user);
// Superusers pass; others need the exact text in their role's list.
bool has_permission(const store::AuthUser& user, std::string_view permission);

}  // namespace tbn
