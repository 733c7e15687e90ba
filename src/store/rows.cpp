/*
 * Turns SQLite statements into checked values for the other loaders. Most helpers follow one path:
 * prepare and bind, step to the first row, check the storage class, then read. They differ in how
 * they report a missing row: the single reads fail with NotFound, the optional and scalar reads
 * give none. The stored-row functions instead accept whatever class a cell has and convert it to a
 * `Value`, finding columns by name.
 */
#include "store/rows.h"

#include <cmath>
#include <utility>

#include "util/ascii_text.h"
#include "util/utf8.h"
#include "util/value.h"

namespace tbn::store {
namespace {

// Compares without ASCII case and takes the leftmost match if two result columns share a name.
std::optional<int> find_column(const Statement& row, std::string_view name) {
    for (int i = 0; i < row.columns(); ++i) {
        if (iequals(row.column_name(i), name)) return i;
    }
    return std::nullopt;
}

// A stored "YYYY-MM-DD HH:MM:SS" is sent with "T" in place of the blank.
std::string time_text(std::string_view name, std::string text) {
    // The length and the blank at index 10 are the whole test: "2024-05-01 08:30:00" becomes
    // "2024-05-01T08:30:00", while a date alone or a text with a zone suffix passes unchanged.
    if ((name == "created_at" || name == "updated_at") && text.size() == 19 && text[10] == ' ') {
        text[10] = 'T';
    }
    return text;
}

// The cell's own storage class decides the result, not the column's declared type, because SQLite
// lets one column hold different classes in different rows.
Value stored_cell(const Statement& row, int i, std::string_view name, CellRule rule) {
    const bool records = rule == CellRule::Records;
    switch (row.type(i)) {
        case SQLITE_INTEGER: return Value::integer(row.int64(i));
        case SQLITE_FLOAT: {
            const double value = row.real(i);
            // Infinity has no JSON number, so a real that is not finite becomes null.
            return std::isfinite(value) ? Value::number(value) : Value::null();
        }
        case SQLITE_TEXT:
            return Value::string(records ? time_text(name, utf8_lossy(row.text(i)))
                                         : utf8_lossy(row.text(i)));
        case SQLITE_BLOB: return records ? Value::string(utf8_lossy(row.text(i))) : Value::null();
        default: return Value::null();
    }
}

Result<StoredRow> query_stored_row(Statement& statement, std::int64_t id,
                                   std::span<const std::string_view> columns) {
    // The caller may use one prepared statement for many ids, and SQLite refuses new bindings on a
    // statement that is still on a row, so the reset must come first.
    statement.reset();
    if (auto bound = statement.bind_all({id}); !bound) return std::unexpected(bound.error());
    if (auto row = step_first_row(statement); !row) return std::unexpected(row.error());
    return read_stored_row(statement, columns);
}

// Keeps three outcomes apart: a value, none when no row matched, and an error. A row holding NULL
// or another class is an error, not none.
template <typename T, typename Read>
RowOutcome<T> query_scalar(Db& db, std::string_view sql, const SqlArg& parameter, int type,
                           Read read) {
    auto statement = prepare_bound(db, sql, {parameter});
    if (!statement) return std::unexpected(statement.error());
    auto row = step_to_checked_row(*statement, {type});
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    return read(*statement);
}

}  // namespace

std::string join_columns(std::span<const std::string_view> columns) {
    std::string out;
    for (const auto name : columns) {
        // The comma goes before every name but the first, so {"id","name"} gives "id,name" and an
        // empty list gives "".
        if (!out.empty()) out += ',';
        out += name;
    }
    return out;
}

bool is_no_rows(const Error& error) {
    return error.kind == ErrorKind::NotFound;
}

// The statement comes back bound but not yet stepped; the caller has to step it before reading a
// column.
Result<Statement> prepare_bound(Db& db, std::string_view sql, const std::vector<SqlArg>& args) {
    auto statement = db.prepare(sql);
    if (!statement) return statement;
    if (auto bound = statement->bind_all(args); !bound) return std::unexpected(bound.error());
    return statement;
}

Result<> step_first_row(Statement& statement) {
    const auto row = statement.step();
    if (!row) return std::unexpected(row.error());
    // A finished step without a row is a success to SQLite; here it becomes the NotFound error
    // that `is_no_rows` recognises. On success the statement stands on the row, ready to read.
    if (!*row) return fail(ErrorKind::NotFound, std::string(kNoRowsMessage));
    return {};
}

namespace {
// The first row's column 0 of the one storage class, read by `read`.
template <class Read>
auto query_single(Db& db, std::string_view sql, const std::vector<SqlArg>& args, int type,
                  Read read) -> Result<decltype(read(std::declval<Statement&>()))> {
    auto statement = prepare_bound(db, sql, args);
    if (!statement) return std::unexpected(statement.error());
    if (auto row = step_first_row(*statement); !row) return std::unexpected(row.error());
    // The class is checked before the read because SQLite converts on reading: a NULL or the text
    // "abc" asked for as an integer would give 0. Rows after the first are ignored.
    if (auto typed = expect_column_types(*statement, {type}); !typed) {
        return std::unexpected(typed.error());
    }
    return read(*statement);
}
}  // namespace

Result<std::int64_t> query_single_int(Db& db, std::string_view sql,
                                      const std::vector<SqlArg>& args) {
    return query_single(db, sql, args, SQLITE_INTEGER,
                        [](const Statement& row) { return row.int64(0); });
}

Result<std::string> query_single_text(Db& db, std::string_view sql,
                                      const std::vector<SqlArg>& args) {
    return query_single(db, sql, args, SQLITE_TEXT,
                        [](const Statement& row) { return row.text(0); });
}

// The SQL must be a COUNT or yield a row in some other way; a plain SELECT that matches nothing
// gives the no-rows error, not false.
Result<bool> any_row(Db& db, std::string_view count_sql, const std::vector<SqlArg>& args) {
    auto count = query_single_int(db, count_sql, args);
    if (!count) return std::unexpected(count.error());
    return *count > 0;
}

namespace {
// Turns the NotFound error alone into none. A failed statement or a value of the wrong class stays
// an error, so callers cannot mistake it for an absent row.
template <class T>
Result<std::optional<T>> none_without_row(Result<T> value) {
    if (value) return std::optional<T>(*std::move(value));
    if (is_no_rows(value.error())) return std::optional<T>();
    return std::unexpected(value.error());
}
}  // namespace

Result<std::optional<std::int64_t>> query_optional_int(Db& db, std::string_view sql,
                                                       const std::vector<SqlArg>& args) {
    return none_without_row(query_single_int(db, sql, args));
}

Result<std::optional<std::string>> query_optional_text(Db& db, std::string_view sql,
                                                       const std::vector<SqlArg>& args) {
    return none_without_row(query_single_text(db, sql, args));
}

// `first` shifts the check past leading columns: with `first` 2 and two types, columns 2 and 3 are
// checked. Columns beyond the list are not looked at.
Result<> expect_column_types(const Statement& row, std::initializer_list<int> types, int first) {
    int i = first;
    for (const int type : types) {
        if (row.type(i) != type) {
            return fail("Invalid column type at index " + std::to_string(i) + ", name \"" +
                        row.column_name(i) + "\"");
        }
        ++i;
    }
    return {};
}

std::optional<std::int64_t> whole_number_cell(const Statement& row, int i) {
    switch (row.type(i)) {
        case SQLITE_INTEGER: return row.int64(i);
        case SQLITE_FLOAT: {
            const double value = row.real(i);
            // 3.0 gives 3 and 3.5 gives none. The bound lies just below 2^63, about 9.22e18,
            // because casting a double outside the range of the integer is undefined in C++.
            if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.2e18)
                return static_cast<std::int64_t>(value);
            return std::nullopt;
        }
        case SQLITE_TEXT: return read_int_text(row.text(i));
        default: return std::nullopt;
    }
}

Result<bool> step_to_checked_row(Statement& statement, std::initializer_list<int> types) {
    auto row = statement.step();
    // Passes on both a failed step and a plain false for no row, so the checks below run just when
    // there is a row.
    if (!row || !*row) return row;
    int column = 0;
    for (const int type : types) {
        if (statement.type(column) != type) {
            return fail("column " + std::to_string(column) + " does not hold the kind read");
        }
        // SQLite does not verify that stored text is valid UTF-8, so it is checked here, and a bad
        // text fails instead of being repaired as `stored_cell` does.
        if (type == SQLITE_TEXT && !is_valid_utf8(statement.text(column))) {
            return fail("column " + std::to_string(column) + " is not valid UTF-8");
        }
        ++column;
    }
    return true;
}

RowOutcome<std::int64_t> query_scalar_int(Db& db, std::string_view sql, const SqlArg& parameter) {
    return query_scalar<std::int64_t>(db, sql, parameter, SQLITE_INTEGER,
                                      [](const Statement& row) { return row.int64(0); });
}

RowOutcome<std::string> query_scalar_text(Db& db, std::string_view sql, const SqlArg& parameter) {
    return query_scalar<std::string>(db, sql, parameter, SQLITE_TEXT,
                                     [](const Statement& row) { return row.text(0); });
}

Result<std::int64_t> insert_row(Db& db, std::string_view sql, const std::vector<SqlArg>& args) {
    auto inserted = db.execute(sql, args);
    if (!inserted) return std::unexpected(inserted.error());
    // SQLite keeps the last id per connection, so it must be read before another insert runs on
    // `db`.
    return db.last_insert_id();
}

Result<> run_statement(Db& db, std::string_view sql, const std::vector<SqlArg>& args) {
    auto done = db.execute(sql, args);
    if (!done) return std::unexpected(done.error());
    // The number of changed rows is dropped, so a statement that matched nothing also counts as
    // success.
    return {};
}

Result<StoredRow> read_stored_row(const Statement& row, std::span<const std::string_view> columns,
                                  CellRule rule) {
    StoredRow out;
    out.reserve(columns.size());
    for (const auto name : columns) {
        // Looking up by name makes the result follow `columns`, whatever order the SELECT used.
        // The cell carries the listed spelling of the name, not the one SQLite reports.
        const auto index = find_column(row, name);
        if (!index) return fail("Invalid column name: " + std::string(name));
        out.push_back({std::string(name), stored_cell(row, *index, name, rule)});
    }
    return out;
}

// The statement needs ?1 for the id and must select every name in `kDatasetColumns`, or the read
// fails on the first one missing. It can be passed in again for the next id.
Result<StoredRow> query_dataset_row(Statement& statement, std::int64_t id) {
    return query_stored_row(statement, id, kDatasetColumns);
}

Result<StoredRow> query_template_row(Statement& statement, std::int64_t id) {
    return query_stored_row(statement, id, kTemplateColumns);
}

}  // namespace tbn::store
