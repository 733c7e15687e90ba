/*
 * Reads, replaces and deletes the rows that grant reports to a role or to a user. The two kinds of
 * holder live in two tables of the same shape, so statements_of picks the SQL and the functions
 * stay free of branches. A replacement runs in its own transaction, while the deletion by report
 * opens none and touches both tables.
 */
#include "api/app/report_grants_table.h"

#include <string_view>

#include "store/rows.h"

namespace tbn::api {
namespace {

struct GrantStatements {
    std::string_view select, remove, insert;
};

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
    std::vector<std::int64_t> ids;
    while (true) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        // The end of the rows is the only successful way out, so a failure midway never passes for
        // a short list.
        if (!*row) return ids;
        ids.push_back(statement->int64(0));
    }
}

Result<> replace_granted_reports(Db& db, GrantHolder holder, std::int64_t holder_id,
                                 const std::vector<std::int64_t>& report_ids) {
    // The reference outlives the call because both statement sets are static.
    const auto& sql = statements_of(holder);
    Transaction transaction(db);
    if (auto begun = transaction.begun(); !begun) return begun;
    if (auto removed = db.execute(sql.remove, {holder_id}); !removed) {
        return std::unexpected(removed.error());
    }
    // The old grants are gone by now, so an empty list commits a holder without grants. Each
    // failure returns before the commit.
    for (const auto id : report_ids) {
        if (auto inserted = db.execute(sql.insert, {holder_id, id}); !inserted) {
            return std::unexpected(inserted.error());
        }
    }
    return transaction.commit();
}

// Without a transaction here, a failure of the second delete comes after the first has run; a
// caller that needs both or neither has to open one around the call.
Result<> delete_report_grants(Db& db, std::int64_t report_id) {
    for (const auto sql : {"DELETE FROM role_reports WHERE report_id=?1",
                           "DELETE FROM user_reports WHERE report_id=?1"}) {
        if (auto removed = db.execute(sql, {report_id}); !removed) {
            return std::unexpected(removed.error());
        }
    }
    return {};
}

}  // namespace tbn::api
