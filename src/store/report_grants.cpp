/*
 * Reads and rewrites which reports a role or a user is granted, and answers from those rows what a
 * signed-in user may see. A `GrantHolder` picks one set of SQL texts, so both tables share the
 * same read and replace code. The two visibility functions read the grants of the user's role
 * alone, after letting a superuser pass without a query.
 */
#include "store/report_grants.h"

#include <algorithm>
#include <string_view>

#include "store/rows.h"

namespace tbn::store {
namespace {

struct GrantStatements {
    std::string_view select, remove, insert;
};

// The three texts of a holder take the same parameters, the holder as ?1 and the report as ?2, so
// callers bind without knowing the table.
const GrantStatements& statements_of(GrantHolder holder) {
    static constexpr GrantStatements kRole{
        "SELECT report_id FROM role_reports WHERE role_id=?1",
        "DELETE FROM role_reports WHERE role_id=?1",
        "INSERT INTO role_reports(role_id,report_id) VALUES (?1,?2)"};
    static constexpr GrantStatements kUser{
        "SELECT report_id FROM user_reports WHERE user_id=?1",
        "DELETE FROM user_reports WHERE user_id=?1",
        "INSERT INTO user_reports(user_id,report_id) VALUES (?1,?2)"};
    return holder == GrantHolder::Role ? kRole : kUser;
}

}  // namespace

Result<std::vector<std::int64_t>> query_granted_report_ids(Db& db, GrantHolder holder,
                                                           std::int64_t holder_id) {
    auto statement = prepare_bound(db, statements_of(holder).select, {holder_id});
    if (!statement) return std::unexpected(statement.error());
    return collect_rows<std::int64_t>(*statement,
                                      [](const Statement& row) { return row.int64(0); });
}

Result<> replace_granted_reports(Db& db, GrantHolder holder, std::int64_t holder_id,
                                 const std::vector<std::int64_t>& report_ids) {
    const auto& sql = statements_of(holder);
    Transaction transaction(db);
    if (auto begun = transaction.begun(); !begun) return begun;
    // The old rows go first, so an empty `report_ids` simply clears the grants. A return before
    // `commit` leaves the old set in place.
    if (auto removed = db.execute(sql.remove, {holder_id}); !removed) {
        return std::unexpected(removed.error());
    }
    for (const auto id : report_ids) {
        if (auto inserted = db.execute(sql.insert, {holder_id, id}); !inserted) {
            return std::unexpected(inserted.error());
        }
    }
    return transaction.commit();
}

Result<std::optional<std::vector<std::int64_t>>> visible_report_ids(Db& db, const AuthUser& user) {
    // No list means no limit, while an empty list means the role has no grants and nothing is
    // shown; callers must keep the two apart.
    if (user.is_superuser) return std::nullopt;
    return query_granted_report_ids(db, GrantHolder::Role, user.role_id);
}

Result<bool> role_grants_report(Db& db, const AuthUser& user, std::int64_t report_id) {
    if (user.is_superuser) return true;
    auto ids = query_granted_report_ids(db, GrantHolder::Role, user.role_id);
    if (!ids) return std::unexpected(ids.error());
    return std::find(ids->begin(), ids->end(), report_id) != ids->end();
}

}  // namespace tbn::store
