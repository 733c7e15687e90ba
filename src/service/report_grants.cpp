/*
 * Reads and replaces the report ids granted to one role or user. Both entry points hold the
 * database lock until they return, so what was checked about the holder and the reports still
 * stands for other users of that lock when the grants are read or written. Store errors come back
 * as database failures, while a missing holder or report gets an error of its own.
 */
#include "service/report_grants.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "store/roles_table.h"
#include "store/templates.h"
#include "store/users_table.h"

namespace tbn::service {
namespace {

// REQUIRES: the lock is held.
Result<> holder_found(store::Db& db, GrantHolder holder, std::int64_t id) {
    if (holder == GrantHolder::Role) {
        const auto exists = store::role_exists(db, id);
        if (!exists) return database_failure(exists.error());
        if (!*exists) return fail(ErrorKind::NotFound, "Role not found");
        return {};
    }
    auto user = store::find_user_row(db, id);
    if (!user) return database_failure(user.error());
    if (!*user) return fail(ErrorKind::NotFound, "User not found");
    return {};
}

// Keeps the first occurrence of each id in the given order, so {7, 3, 7} becomes {7, 3}. Each id
// is searched for among those already kept, so the cost grows with the square of the list's
// length.
std::vector<std::int64_t> without_repeats(const std::vector<std::int64_t>& ids) {
    std::vector<std::int64_t> unique;
    for (const auto id : ids) {
        if (std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(id);
    }
    return unique;
}

}  // namespace

Result<std::vector<std::int64_t>> granted_reports(store::SharedDb& shared, GrantHolder holder,
                                                  std::int64_t holder_id) {
    auto db = store::lock_db(shared);
    if (holder == GrantHolder::Role) {
        if (auto found = holder_found(db, holder, holder_id); !found) {
            return std::unexpected(found.error());
        }
    }
    auto ids = store::query_granted_report_ids(db, holder, holder_id);
    if (!ids) return database_failure(ids.error());
    return *std::move(ids);
}

Result<> replace_granted_reports(store::SharedDb& shared, GrantHolder holder,
                                 std::int64_t holder_id,
                                 const std::vector<std::int64_t>& report_ids) {
    const auto ids = without_repeats(report_ids);
    auto db = store::lock_db(shared);
    if (auto found = holder_found(db, holder, holder_id); !found) return found;
    // Each id is checked before the first write, so an unknown one leaves the old grants as they
    // were. An empty list skips the loop and is handed on as the new set.
    for (const auto id : ids) {
        auto exists = store::report_template_exists(db, id);
        if (!exists) return database_failure(exists.error());
        if (!*exists) return fail(ErrorKind::Refused, fmt::format("Report {} not found", id));
    }
    if (auto replaced = store::replace_granted_reports(db, holder, holder_id, ids); !replaced) {
        return database_failure(replaced.error());
    }
    return {};
}

}  // namespace tbn::service
