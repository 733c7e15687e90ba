// The permissions the roles page offers, with their English labels and groups. Constant data.
#pragma once

#include <array>
#include <string_view>

#include "api/responses.h"

namespace tbn::api {

struct PermissionDefinition {
    std::string_view code, label, group;
};

// Every permission the routes check, so that a role made on the page can hold any of them.
inline constexpr std::array<PermissionDefinition, 10> kPermissionDefinitions = {{
    {"datasource:view", "View Data Sources", "Data Sources"},
    {"datasource:manage", "Manage Data Sources", "Data Sources"},
    {"dataset:view", "View Data Sets", "Data Sets"},
    {"dataset:manage", "Manage Data Sets", "Data Sets"},
    {"template:view", "View Templates", "Templates"},
    {"template:manage", "Manage Templates", "Templates"},
    {"report:view", "View Reports", "Reports"},
    {"report:run", "Run Reports", "Reports"},
    {"user:manage", "User Management", "System"},
    {"role:manage", "Role Management", "System"},
}};

// Group name (in first-seen order) to its [{code, label}] entries.
Json permission_catalogue_json();

}  // namespace tbn::api
