// DataFrame: one query result, column names in order and rows of Values, with the operations
// the report engines apply (selection, filters, sums, sorting). Plain data; one thread at a time.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/value.h"

namespace tbn {

using Row = std::vector<Value>;

// Invariant: every row holds exactly one cell per column.
struct DataFrame {
    std::vector<std::string> columns;
    std::vector<Row> rows;
};

using RowRecord = std::vector<std::pair<std::string, Value>>;

// The first column with exactly this name.
std::optional<std::size_t> column_index(const DataFrame& frame, std::string_view name);

DataFrame head_rows(const DataFrame& frame, std::size_t count);
// Keeps the rows whose mask entry is true; rows beyond the mask are dropped.
std::vector<Row> filter_rows_by_mask(const std::vector<Row>& rows, const std::vector<bool>& mask);
DataFrame filter_rows(const DataFrame& frame, const std::vector<bool>& mask);
// Named columns in the order given; missing names are skipped, repeated ones repeated.
DataFrame select_columns(const DataFrame& frame, const std::vector<std::string>& names);
DataFrame skip_columns(const DataFrame& frame, std::size_t count);
// In place; rows beyond the values get Null.
void insert_column_front(DataFrame& frame, std::string name, const std::vector<Value>& values);
void rename_columns(DataFrame& frame, const std::map<std::string, std::string>& renames);

// Numbers add up; a column of only texts (and Nulls) reads their concatenation as a float;
// anything mixed, dates or bytes give 0.
double sum_column(const DataFrame& frame, std::string_view name);

struct SortContext {
    const DataFrame& frame;
    std::vector<std::size_t> key_columns;
    std::vector<bool> ascending;  // one per key column
};
// True when row a must come before row b.
bool compare_rows(const SortContext& context, std::size_t a, std::size_t b);
// Stable sort by the named keys; missing keys are skipped with their flag, missing flags ascend.
DataFrame sort_rows(const DataFrame& frame, const std::vector<std::string>& keys,
                    const std::vector<bool>& ascending);

std::vector<RowRecord> rows_to_records(const DataFrame& frame);

}  // namespace tbn
