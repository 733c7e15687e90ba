// Partial updates of one row by its id ("UPDATE t SET a=?1,b=?2 WHERE id=?3", the columns in the
// order assigned) and statements run all or none. Stateless.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.h"

namespace tbn::store {

struct UpdateStatement {
    std::vector<std::string> assignments;  // "column=?n"
    std::vector<SqlArg> args;

    // Appends "column=?n" with the next parameter number.
    void assign(std::string_view column, SqlArg value);
    bool empty() const { return assignments.empty(); }
    // "UPDATE table SET a=?1,b=?2 WHERE id=?3" with the id appended; none without assignments.
    std::optional<std::string> finish(std::string_view table, std::int64_t id);
};

// Runs the update of row `id` of `table`; without assignments nothing runs.
Result<> run_update(Db& db, std::string_view table, std::int64_t id, UpdateStatement update);

// Runs the statements in order with the same arguments, all or none.
Result<> execute_in_transaction(Db& db, std::initializer_list<std::string_view> statements,
                                const std::vector<SqlArg>& args);

}  // namespace tbn::store
