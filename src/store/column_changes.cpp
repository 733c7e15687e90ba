/*
 * Builds the flag and value arguments of partial updates, and runs groups of statements inside one
 * transaction.
 */
#include "store/column_changes.h"

namespace tbn::store {

Result<> update_set_columns(Db& db, std::string_view sql, std::int64_t id,
                            std::initializer_list<ColumnChange> changes) {
    std::vector<SqlArg> args{id};
    bool any = false;
    for (const auto& change : changes) {
        any = any || change.has_value();
        // Unset columns still get their pair, which keeps later positions fixed: for id 5 and the
        // changes {none, "x"} the arguments are 5, 0, NULL, 1, "x".
        args.emplace_back(std::int64_t{change ? 1 : 0});
        args.push_back(change ? *change : SqlArg(nullptr));
    }
    if (!any) return {};
    auto updated = db.execute(sql, args);
    if (!updated) return std::unexpected(updated.error());
    return {};
}

Result<> execute_all_or_none(Db& db, std::initializer_list<std::string_view> statements,
                             const std::vector<SqlArg>& args) {
    Transaction transaction(db);
    if (auto begun = transaction.begun(); !begun) return begun;
    for (const auto sql : statements) {
        // Returning here skips the commit, so earlier statements do not take effect alone.
        if (auto done = db.execute(sql, args); !done) return std::unexpected(done.error());
    }
    return transaction.commit();
}

}  // namespace tbn::store
