/*
 * Answers which reports a user sees through the grants of their role. Superusers are let through
 * before any query, and everyone else gets exactly the ids of role_reports.
 */
#include "api/app/role_reports_table.h"

#include <algorithm>

#include "api/app/report_grants_table.h"

namespace tbn::api {

Result<std::vector<std::int64_t>> query_role_report_ids(Db& db, std::int64_t role_id) {
    return query_granted_report_ids(db, GrantHolder::Role, role_id);
}

Result<std::optional<std::vector<std::int64_t>>> visible_report_ids(Db& db, const AuthUser& user) {
    // No list means no limit, whereas an empty list means that nothing is visible.
    if (user.is_superuser) return std::nullopt;
    return query_role_report_ids(db, user.role_id);
}

Result<bool> role_grants_report(Db& db, const AuthUser& user, std::int64_t report_id) {
    if (user.is_superuser) return true;
    auto ids = query_role_report_ids(db, user.role_id);
    if (!ids) return std::unexpected(ids.error());
    return std::find(ids->begin(), ids->end(), report_id) != ids->end();
}

}  // namespace tbn::api
