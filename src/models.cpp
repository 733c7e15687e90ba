/*
 * Turns SQLite rows into JSON objects and into the dataset definitions and connection settings a
 * report needs. The JSON path reuses a caller's prepared statement and picks columns by name; the
 * report path prepares its own, checks the type of each column it reads and stores the result in
 * the caller's context. Failures come back as error results, and a missing row is one of them,
 * told apart by its message.
 */
#include "models.h"

#include <cmath>

#include "auth/secret_cipher.h"
#include "util/value.h"
#include "util/utf8.h"

namespace tbn {
namespace {

// Ends at WHERE for the caller's condition. The column order is what report_dataset_from_row reads
// by index, and COALESCE turns a NULL return_type or params_json into text, so that its type check
// passes.
constexpr std::string_view kReportDatasetSelect =
    "SELECT id,datasource_id,name,query_sql,COALESCE(return_type,'multi_row'),"
    "COALESCE(params_json,'[]') FROM datasets WHERE ";

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::optional<int> find_column(const Statement& row, std::string_view name) {
    for (int i = 0; i < row.columns(); ++i) {
        if (ascii_iequal(row.column_name(i), name)) return i;
    }
    return std::nullopt;
}

// A stored "YYYY-MM-DD HH:MM:SS" is sent with "T" in place of the blank.
std::string time_text(std::string_view name, std::string text) {
    // The size is tested before index 10 is touched. A bare date of 10 characters, or a text that
    // already has "T" at that place, stays as it is, and so do the values of other columns.
    if ((name == "created_at" || name == "updated_at") && text.size() == 19 && text[10] == ' ') {
        text[10] = 'T';
    }
    return text;
}

api::Json cell_to_json(const Statement& row, int i, std::string_view name) {
    switch (row.type(i)) {
        case SQLITE_INTEGER:
            return row.int64(i);
        case SQLITE_FLOAT: {
            const double value = row.real(i);
            // JSON has no infinity or NaN, so such a value is sent as null.
            return std::isfinite(value) ? api::Json(value) : api::Json(nullptr);
        }
        case SQLITE_TEXT:
            return time_text(name, utf8_lossy(row.text(i)));
        case SQLITE_BLOB:
            return utf8_lossy(row.text(i));
        default:
            return nullptr;
    }
}

Result<api::Json> query_row_as_json(Statement& statement, std::int64_t id,
                                    std::span<const std::string_view> columns) {
    // SQLite refuses to bind a statement that has been stepped and not reset, so the reset comes
    // first; this lets a caller use one prepared statement for many ids.
    statement.reset();
    if (auto bound = statement.bind_all({id}); !bound) return std::unexpected(bound.error());
    if (auto row = step_first_row(statement); !row) return std::unexpected(row.error());
    return row_to_json(statement, columns);
}

// The `where` text is joined into the SQL and so must be a fixed condition with ?1 in it; the key
// itself is bound. Only the first row found is used.
Result<> query_report_dataset(ReportDatasetContext& context, std::string_view where, SqlArg key) {
    auto statement =
        prepare_bound(context.db, std::string(kReportDatasetSelect) + std::string(where), {key});
    if (!statement) return std::unexpected(statement.error());
    if (auto row = step_first_row(*statement); !row) return row;
    return report_dataset_from_row(*statement, context);
}

}  // namespace

std::string join_columns(std::span<const std::string_view> columns) {
    std::string out;
    for (const auto name : columns) {
        if (!out.empty()) out += ',';
        out += name;
    }
    return out;
}

// Compares the whole message, so an error that gets words added on its way up no longer counts as
// a missing row.
bool is_no_rows(const Error& error) {
    return error.message == kNoRowsMessage;
}

Result<Statement> prepare_bound(Db& db, std::string_view sql, const std::vector<SqlArg>& args) {
    auto statement = db.prepare(sql);
    if (!statement) return statement;
    if (auto bound = statement->bind_all(args); !bound) return std::unexpected(bound.error());
    return statement;
}

// On success the statement stands on its first row, and its columns can be read until it is
// stepped or reset.
Result<> step_first_row(Statement& statement) {
    const auto row = statement.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return fail(std::string(kNoRowsMessage));
    return {};
}

Result<std::int64_t> query_single_int(Db& db, std::string_view sql,
                                      const std::vector<SqlArg>& args) {
    auto statement = prepare_bound(db, sql, args);
    if (!statement) return std::unexpected(statement.error());
    if (auto row = step_first_row(*statement); !row) return std::unexpected(row.error());
    // MAX over an empty table yields one row holding NULL; this check turns that into an error
    // instead of a 0.
    if (auto typed = expect_column_types(*statement, {SQLITE_INTEGER}); !typed) {
        return std::unexpected(typed.error());
    }
    return statement->int64(0);
}

// Checks neighbouring columns from `first` on and stops at the first mismatch: seven types with
// `first` = 1 cover the indexes 1 to 7. The match is exact, so NULL fails, and so does a float
// where an integer is expected.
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

Result<api::Json> row_to_json(const Statement& row, std::span<const std::string_view> columns) {
    api::Json out = api::Json::object();
    for (const auto name : columns) {
        const auto index = find_column(row, name);
        if (!index) return fail("Invalid column name: " + std::string(name));
        out[std::string(name)] = cell_to_json(row, *index, name);
    }
    return out;
}

Result<api::Json> query_dataset_row(Statement& statement, std::int64_t id) {
    return query_row_as_json(statement, id, kDatasetColumns);
}

Result<api::Json> query_template_row(Statement& statement, std::int64_t id) {
    return query_row_as_json(statement, id, kTemplateColumns);
}

Result<> query_report_dataset_by_name(ReportDatasetContext& context, std::string_view name) {
    return query_report_dataset(context, "name=?1", std::string(name));
}

Result<> query_report_dataset_by_id(ReportDatasetContext& context, std::int64_t id) {
    return query_report_dataset(context, "id=?1", id);
}

Result<> report_dataset_from_row(const Statement& row, ReportDatasetContext& context) {
    if (auto typed = expect_column_types(row, {SQLITE_INTEGER, SQLITE_INTEGER, SQLITE_TEXT,
                                               SQLITE_TEXT, SQLITE_TEXT, SQLITE_TEXT});
        !typed) {
        return typed;
    }
    DatasetDefinition dataset{.name = row.text(2),
                              .query_sql = row.text(3),
                              .return_type = row.text(4),
                              .params_json = row.text(5),
                              .id = row.int64(0),
                              .datasource_id = row.int64(1)};
    // The first dataset of a name stays; a later one is skipped before its connection settings are
    // read.
    if (context.datasets.contains(dataset.name)) return {};
    // Settings that cannot be loaded do not fail the call: the dataset is still added below.
    if (auto settings = load_report_connection_settings(context.db, dataset.datasource_id)) {
        context.settings.insert_or_assign(dataset.datasource_id, *std::move(settings));
    }
    auto name = dataset.name;
    context.datasets.emplace(std::move(name), std::move(dataset));
    return {};
}

Result<ConnectionSettings> load_report_connection_settings(Db& db, std::int64_t datasource_id) {
    auto statement = prepare_bound(
        db,
        "SELECT id,db_type,host,port,user,password,database,file_path FROM datasource_configs "
        "WHERE id=?1",
        {datasource_id});
    if (!statement) return std::unexpected(statement.error());
    if (auto row = step_first_row(*statement); !row) return std::unexpected(row.error());
    const Statement& row = *statement;
    // Column 0, the id, is not read, so the check starts at 1.
    if (auto typed = expect_column_types(row,
                                         {SQLITE_TEXT, SQLITE_TEXT, SQLITE_INTEGER, SQLITE_TEXT,
                                          SQLITE_TEXT, SQLITE_TEXT, SQLITE_TEXT},
                                         1);
        !typed) {
        return std::unexpected(typed.error());
    }
    return ConnectionSettings{.db_type = row.text(1),
                              .host = row.text(2),
                              .port = row.int64(3),
                              .user = row.text(4),
                              .password = decrypt_stored_password(row.text(5)),
                              .database = row.text(6),
                              .file_path = row.text(7)};
}

}  // namespace tbn
