// The statements of the `role_reports` table: the report grants of a role. Stateless; every
// function needs the configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "store/db.h"
#include "auth/users.h"

namespace tbn::api {

// The ids of the templates granted to the role, in the table's order.
Result<std::vector<std::int64_t>> query_role_report_ids(Db& db, std::int64_t role_id);

// The templates the app shows the user: none (every one) for a superuser, else the ids the
// grants of their role name.
Result<std::optional<std::vector<std::int64_t>>> visible_report_ids(Db& db, const AuthUser& user);

// Whether the app shows the report to the user: a superuser every one, anyone else those that
// the grants of their role name.
Result<bool> role_grants_report(Db& db, const AuthUser& user, std::int64_t report_id);

}  // namespace tbn::api
