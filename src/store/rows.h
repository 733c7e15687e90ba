// Configuration rows as their stored cells (`read_stored_row` over the fixed dataset and template
// column lists) and the small row helpers the loaders share. Stateless.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/db.h"
#include "util/value.h"

namespace tbn::store {

inline constexpr std::array<std::string_view, 10> kDatasetColumns = {
    "id",          "datasource_id", "name",     "query_sql",  "return_type",
    "params_json", "description",   "owner_id", "created_at", "updated_at"};
inline constexpr std::array<std::string_view, 13> kTemplateColumns = {
    "id",         "name",        "file_name",    "file_path",  "description",
    "group_id",   "dataset_ids", "markers_json", "created_at", "owner_id",
    "updated_at", "app_name",    "app_icon"};

// The names joined by "," for a SELECT list.
std::string join_columns(std::span<const std::string_view> columns);

// ---- row helpers ----------------------------------------------------------------------------

// The message of a statement that yields no row where one was needed; its kind is NotFound,
// which no other failure of the store has.
inline constexpr std::string_view kNoRowsMessage = "Query returned no rows";
bool is_no_rows(const Error& error);

// Prepares and binds ?1…?n.
Result<Statement> prepare_bound(Db& db, std::string_view sql, const std::vector<SqlArg>& args);
// Steps to the first row; no row is the "no rows" error.
Result<> step_first_row(Statement& statement);
// Column 0 of the first row as an integer; as a text. Any other storage class (NULL too) fails.
Result<std::int64_t> query_single_int(Db& db, std::string_view sql,
                                      const std::vector<SqlArg>& args = {});
Result<std::string> query_single_text(Db& db, std::string_view sql,
                                      const std::vector<SqlArg>& args = {});
// Whether a count, the first row's column 0, is above zero.
Result<bool> any_row(Db& db, std::string_view count_sql, const std::vector<SqlArg>& args = {});
// The same where no row is an answer, none, rather than a failure.
Result<std::optional<std::int64_t>> query_optional_int(Db& db, std::string_view sql,
                                                       const std::vector<SqlArg>& args = {});
Result<std::optional<std::string>> query_optional_text(Db& db, std::string_view sql,
                                                       const std::vector<SqlArg>& args = {});
// Runs an INSERT and gives the new row's id.
Result<std::int64_t> insert_row(Db& db, std::string_view sql, const std::vector<SqlArg>& args);
// Column first + i holds a value of storage class types[i] (SQLITE_INTEGER, …); NULL fails too.
Result<> expect_column_types(const Statement& row, std::initializer_list<int> types, int first = 0);

// A cell that holds a whole number: an integer, a whole real, or a text in decimal digits.
std::optional<std::int64_t> whole_number_cell(const Statement& row, int i);
// Runs one statement with arguments, for its effect only.
Result<> run_statement(Db& db, std::string_view sql, const std::vector<SqlArg>& args);

// Steps through every row, each mapped to a `Result<T>`; the first failure ends the list.
template <typename T, typename MapRow>
Result<std::vector<T>> collect_rows(Statement& statement, MapRow map_row) {
    std::vector<T> rows;
    while (true) {
        const auto row = statement.step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return rows;
        Result<T> mapped = map_row(static_cast<const Statement&>(statement));
        if (!mapped) return std::unexpected(mapped.error());
        rows.push_back(*std::move(mapped));
    }
}

// As `collect_rows`, each row first checked with `expect_column_types`.
template <typename T, typename MapRow>
Result<std::vector<T>> collect_typed_rows(Statement& statement, std::initializer_list<int> types,
                                          MapRow map_row) {
    return collect_rows<T>(statement, [&](const Statement& row) -> Result<T> {
        if (auto typed = expect_column_types(row, types); !typed) {
            return std::unexpected(typed.error());
        }
        return map_row(row);
    });
}

// Prepares `sql` (no arguments) and collects its rows as `collect_rows` does.
template <typename T, typename MapRow>
Result<std::vector<T>> query_rows(Db& db, std::string_view sql, MapRow map_row) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    return collect_rows<T>(*statement, std::move(map_row));
}
// The same, each row first checked with `expect_column_types`.
template <typename T, typename MapRow>
Result<std::vector<T>> query_typed_rows(Db& db, std::string_view sql,
                                        std::initializer_list<int> types, MapRow map_row) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    return collect_typed_rows<T>(*statement, types, std::move(map_row));
}

// A read of at most one row: its value, none for no row, or the failure.
template <typename T>
using RowOutcome = Result<std::optional<T>>;
// Steps to the first row: false when there is none; a row whose columns do not hold `types` in
// order (texts being valid UTF-8) fails.
Result<bool> step_to_checked_row(Statement& statement, std::initializer_list<int> types);
// Column 0 of the first row, `parameter` bound as ?1; a value of another kind fails.
RowOutcome<std::int64_t> query_scalar_int(Db& db, std::string_view sql, const SqlArg& parameter);
RowOutcome<std::string> query_scalar_text(Db& db, std::string_view sql, const SqlArg& parameter);

// ---- rows as stored cells -------------------------------------------------------------------

// How stored cells are read, each as an Int, a Float, a String or Null. Both rules: an integer, a
// finite real (else null), a text made valid UTF-8, NULL as null. `Records` (datasets, templates)
// reads a blob as such a text and sends a "created_at" or "updated_at" stored as "YYYY-MM-DD
// HH:MM:SS" with "T" for the blank; `AsStored` (data sources) reads a blob as null and every text
// as stored.
enum class CellRule { Records, AsStored };

// A row read column by column as stored: what routes answering "every column" send.
struct StoredCell {
    std::string column;  // the listed name
    Value value;
};
using StoredRow = std::vector<StoredCell>;

// One cell per listed name (matched without ASCII case), in list order; a name the row lacks is
// an error.
Result<StoredRow> read_stored_row(const Statement& row, std::span<const std::string_view> columns,
                                  CellRule rule = CellRule::Records);
// Bind `id` as ?1 of a one-row statement over the dataset (template) columns, read the first row.
Result<StoredRow> query_dataset_row(Statement& statement, std::int64_t id);
Result<StoredRow> query_template_row(Statement& statement, std::int64_t id);

}  // namespace tbn::store
