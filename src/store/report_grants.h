// The report grant tables `role_reports` and `user_reports`: the grants of one role or user,
// their replacement, the removal of a report's grants, and what the grants of a user's role let
// the app show. Stateless; every function needs the configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "store/db.h"
#include "store/users.h"

namespace tbn::store {

enum class GrantHolder { Role, User };

// The ids of the templates granted to the role or user, in the table's order.
Result<std::vector<std::int64_t>> query_granted_report_ids(Db& db, GrantHolder holder,
                                                           std::int64_t holder_id);
// The holder's grants become exactly `report_ids` (no repeats), all or nothing.
Result<> replace_granted_reports(Db& db, GrantHolder holder, std::int64_t holder_id,
                                 const std::vector<std::int64_t>& report_ids);

// The templates the app shows the user: none (every one) for a superuser, else the ids the
// grants of their role name.
Result<std::optional<std::vector<std::int64_t>>> visible_report_ids(Db& db, const AuthUser& user);
// Whether the app shows the report to the user: a superuser every one, anyone else those that
// the grants of their role name.
Result<bool> role_grants_report(Db& db, const AuthUser& user, std::int64_t report_id);

}  // namespace tbn::store
