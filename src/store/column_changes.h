// Row writes the table files share: a partial update over a fixed statement, where each column
// either keeps its stored value or takes a new one, and statements run all or none.
// Stateless; every function needs the configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "store/db.h"

namespace tbn::store {

// The value a column is to take (NULL included); none keeps the stored one.
using ColumnChange = std::optional<SqlArg>;

template <typename T>
ColumnChange as_column_change(const std::optional<T>& value) {
    if (!value) return std::nullopt;
    return SqlArg(*value);
}

// Runs `sql`, whose ?1 is the row id and whose ?(2k+2), ?(2k+3) are the flag (1: write) and the
// value of changes[k], as in "col=CASE WHEN ?2 THEN ?3 ELSE col END"; runs nothing when no
// change is set.
Result<> update_set_columns(Db& db, std::string_view sql, std::int64_t id,
                            std::initializer_list<ColumnChange> changes);

// Runs the statements in order with the same arguments, all or none.
Result<> execute_all_or_none(Db& db, std::initializer_list<std::string_view> statements,
                             const std::vector<SqlArg>& args);

}  // namespace tbn::store
