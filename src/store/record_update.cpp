/*
 * Builds an UPDATE from the columns a caller assigns, and runs lists of statements in one
 * transaction. Values are bound, but table and column names become part of the SQL text, so they
 * must be names fixed by the program.
 */
#include "store/record_update.h"

#include <utility>

namespace tbn::store {

void UpdateStatement::assign(std::string_view column, SqlArg value) {
    // The value goes in first, so the new size is its parameter number: the first assignment gets
    // ?1.
    args.push_back(std::move(value));
    std::string assignment(column);
    assignment += "=?";
    assignment += std::to_string(args.size());
    assignments.push_back(std::move(assignment));
}

std::optional<std::string> UpdateStatement::finish(std::string_view table, std::int64_t id) {
    if (assignments.empty()) return std::nullopt;
    std::string sql = "UPDATE ";
    sql += table;
    sql += " SET ";
    for (std::size_t i = 0; i < assignments.size(); ++i) {
        if (i > 0) sql += ',';
        sql += assignments[i];
    }
    // This adds to `args`, so `finish` may be called just once per statement, after the last
    // `assign`.
    args.emplace_back(id);
    sql += " WHERE id=?";
    sql += std::to_string(args.size());
    return sql;
}

Result<> run_update(Db& db, std::string_view table, std::int64_t id, UpdateStatement update) {
    const auto sql = update.finish(table, id);
    if (!sql) return {};
    if (auto changed = db.execute(*sql, update.args); !changed) {
        return std::unexpected(changed.error());
    }
    return {};
}

Result<> execute_in_transaction(Db& db, std::initializer_list<std::string_view> statements,
                                const std::vector<SqlArg>& args) {
    Transaction transaction(db);
    if (auto begun = transaction.begun(); !begun) return begun;
    for (const auto sql : statements) {
        // An error returns before the commit, so the earlier statements are undone as well.
        if (auto done = db.execute(sql, args); !done) return std::unexpected(done.error());
    }
    return transaction.commit();
}

}  // namespace tbn::store
