/*
 * Reads single rows into typed values and reshapes JSON for the app's handlers. The row queries
 * share read_first_row, which keeps three outcomes apart: an error, no row, and a mapped row whose
 * column kinds were checked first. The remaining functions work on JSON alone and turn a result's
 * rows into records or an array into ids.
 */
#include "api/app/row_readers.h"

#include <algorithm>
#include <functional>
#include <initializer_list>

#include "api/record_statements.h"
#include "util/json_text.h"
#include "util/utf8.h"

namespace tbn::api {
namespace {

// The row's columns hold these storage classes, texts being valid UTF-8.
Result<> check_columns(const Statement& row, std::initializer_list<int> types) {
    int column = 0;
    for (const int type : types) {
        // The kind is compared before any value is read, since SQLite would otherwise convert
        // silently, for example a text to the integer 0. NULL is a kind of its own and fails here
        // too, which is why nullable columns are wrapped in COALESCE.
        const int found = row.type(column);
        if (found != type) {
            return fail("column " + std::to_string(column) + " does not hold the kind read");
        }
        if (type == SQLITE_TEXT && !is_valid_utf8(row.text(column))) {
            return fail("column " + std::to_string(column) + " is not valid UTF-8");
        }
        ++column;
    }
    return {};
}

// Prepares, binds the parameters, steps once and maps the first row after checking its kinds.
template <typename T>
RowOutcome<T> read_first_row(Db& db, std::string_view sql, const std::vector<SqlArg>& args,
                             std::initializer_list<int> types,
                             const std::function<T(const Statement&)>& map_row) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind_all(args); !bound) return std::unexpected(bound.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    // An empty optional inside a successful result stands for no row, so callers have to test both
    // layers.
    if (!*row) return std::optional<T>();
    if (auto checked = check_columns(*statement, types); !checked) {
        return std::unexpected(checked.error());
    }
    return std::optional<T>(map_row(*statement));
}

}  // namespace

RowOutcome<std::int64_t> query_scalar_int(Db& db, std::string_view sql, const SqlArg& parameter) {
    return read_first_row<std::int64_t>(db, sql, {parameter}, {SQLITE_INTEGER},
                                        [](const Statement& row) { return row.int64(0); });
}

RowOutcome<std::string> query_scalar_text(Db& db, std::string_view sql, const SqlArg& parameter) {
    return read_first_row<std::string>(db, sql, {parameter}, {SQLITE_TEXT},
                                       [](const Statement& row) { return row.text(0); });
}

// The app_name falls back to the name only when it is NULL; an empty text is kept as it is.
RowOutcome<ReportSourceRow> query_report_source_row(Db& db, std::int64_t report_id) {
    return read_first_row<ReportSourceRow>(
        db,
        "SELECT file_path,COALESCE(dataset_ids,'[]'),COALESCE(app_name,name) FROM "
        "report_templates WHERE id=?1",
        {report_id}, {SQLITE_TEXT, SQLITE_TEXT, SQLITE_TEXT}, [](const Statement& row) {
            return ReportSourceRow{row.text(0), row.text(1), row.text(2)};
        });
}

RowOutcome<RoleDetailRow> query_role_detail_row(Db& db, std::int64_t role_id) {
    // The kinds are listed in the order of the SELECT, and the mapper reads by the same positions.
    // A column added to one has to be added to all three.
    return read_first_row<RoleDetailRow>(
        db,
        "SELECT name,COALESCE(display_name,''),COALESCE(description,''),is_system,"
        "COALESCE(permissions,'[]') FROM roles WHERE id=?1",
        {role_id}, {SQLITE_TEXT, SQLITE_TEXT, SQLITE_TEXT, SQLITE_INTEGER, SQLITE_TEXT},
        [](const Statement& row) {
            return RoleDetailRow{row.text(0), row.text(1), row.text(2), row.int64(3),
                                 row.text(4)};
        });
}

RowOutcome<Json> query_latest_version_row(Db& db) {
    // The latest version is the one with the highest version_code, whatever the order of
    // insertion. An empty table gives no row.
    return read_first_row<Json>(
        db,
        "SELECT version_code,version_name,COALESCE(changelog,''),file_size,apk_filename FROM "
        "app_versions ORDER BY version_code DESC LIMIT 1",
        {}, {SQLITE_INTEGER, SQLITE_TEXT, SQLITE_TEXT, SQLITE_INTEGER, SQLITE_TEXT},
        [](const Statement& row) {
            Json version = Json::object();
            version["version_code"] = row.int64(0);
            version["version_name"] = row.text(1);
            version["changelog"] = row.text(2);
            version["file_size"] = row.int64(3);
            version["download_url"] = "/api/version/download/" + row.text(4);
            return version;
        });
}

RowOutcome<DatasetSqlRow> query_dataset_sql_row(Db& db, std::int64_t dataset_id) {
    return read_first_row<DatasetSqlRow>(
        db, "SELECT query_sql,datasource_id FROM datasets WHERE id=?1", {dataset_id},
        {SQLITE_TEXT, SQLITE_INTEGER},
        [](const Statement& row) { return DatasetSqlRow{row.text(0), row.int64(1)}; });
}

// Joins column names with rows of cells to make an array of objects, working on JSON text
// throughout. Columns "a","b","a" with the row [1,2,3] give {"a":3,"b":2}: a repeated name keeps
// its first place but takes its last value. Text that is no array gives "[]".
std::string preview_records_text(std::string_view rows_text,
                                 const std::vector<std::string>& columns) {
    const auto rows = json_array_elements(rows_text);
    if (!rows) return "[]";
    // Each name once, where it first stands, with the position of its last column.
    std::vector<std::pair<std::string, std::size_t>> members;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // The key is escaped and given its colon once here, then reused for every row.
        std::string key;
        append_json_string(key, columns[i]);
        key += ':';
        auto known = std::find_if(members.begin(), members.end(),
                                  [&](const auto& member) { return member.first == key; });
        if (known == members.end()) {
            members.emplace_back(std::move(key), i);
        } else {
            known->second = i;
        }
    }
    std::string out;
    out.reserve(rows_text.size() * 2 + 2);
    out += '[';
    for (std::size_t r = 0; r < rows->size(); ++r) {
        if (r > 0) out += ',';
        out += '{';
        // A row that is not an array becomes an empty object, so the output still has one record
        // per row.
        if (const auto cells = json_array_elements((*rows)[r])) {
            for (std::size_t m = 0; m < members.size(); ++m) {
                if (m > 0) out += ',';
                out += members[m].first;
                const auto at = members[m].second;
                // A row shorter than the column list gets null for the missing cells. Present
                // cells are appended as raw text, so numbers are not reformatted.
                out += at < cells->size() ? (*cells)[at] : std::string_view("null");
            }
        }
        out += '}';
    }
    out += ']';
    return out;
}

// Elements that int_value cannot read are dropped without an error, while order and duplicates are
// kept. Anything but an array gives an empty list.
std::vector<std::int64_t> collect_report_ids(const Json& array) {
    std::vector<std::int64_t> ids;
    if (!array.is_array()) return ids;
    for (const auto& element : array) {
        if (const auto id = int_value(element)) ids.push_back(*id);
    }
    return ids;
}

}  // namespace tbn::api
