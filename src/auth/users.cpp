/*
 * The superuser flag decides alone: a superuser's own stored list is neither reported nor
 * searched, while everyone else is matched against theirs by exact text.
 */
#include "auth/users.h"

#include <algorithm>

namespace tbn {

std::vector<std::string> effective_permissions(const store::AuthUser& user) {
    if (!user.is_superuser) return user.permissions;
    return {kSuperuserPermissions.begin(), kSuperuserPermissions.end()};
}

bool has_permission(const store::AuthUser& user, std::string_view permission) {
    return user.is_superuser || std::find(user.permissions.begin(), user.permissions.end(),
                                          permission) != user.permissions.end();
}

}  // namespace tbn
