// Single values and single rows of the configuration database for the companion app's
// handlers, and two converters of JSON lists. A reader gives the first row's value, no row, or
// the database's error (also for a column of the wrong kind). Stateless; readers need the
// configuration-database lock held by the caller and never write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/responses.h"
#include "store/db.h"

namespace tbn::api {

template <typename T>
using RowOutcome = Result<std::optional<T>>;

// Column 0 of the first row; `parameter` is bound as ?1.
RowOutcome<std::int64_t> query_scalar_int(Db& db, std::string_view sql, const SqlArg& parameter);
RowOutcome<std::string> query_scalar_text(Db& db, std::string_view sql, const SqlArg& parameter);

struct ReportSourceRow {
    std::string file_path;
    std::string dataset_ids;   // the stored JSON array, "[]" when NULL
    std::string display_name;  // app_name, or the name when app_name is NULL
};
RowOutcome<ReportSourceRow> query_report_source_row(Db& db, std::int64_t report_id);

struct RoleDetailRow {
    std::string name, display_name, description;
    std::int64_t is_system = 0;
    std::string permissions;  // the stored JSON array, "[]" when NULL
};
RowOutcome<RoleDetailRow> query_role_detail_row(Db& db, std::int64_t role_id);

// {version_code, version_name, changelog, file_size, download_url} of the highest code.
RowOutcome<Json> query_latest_version_row(Db& db);

struct DatasetSqlRow {
    std::string query_sql;
    std::int64_t datasource_id = 0;
};
RowOutcome<DatasetSqlRow> query_dataset_sql_row(Db& db, std::int64_t dataset_id);

// The preview's rows (the JSON text of an array of row arrays) as the JSON text of one object per
// row: each column name with the row's element at its place (null past the row's end; a repeated
// name keeps its first place and takes the later element); a row that is no array gives the
// empty object, rows that are no array none at all.
std::string preview_records_text(std::string_view rows_text,
                                 const std::vector<std::string>& columns);
// The elements that are JSON integers within the signed 64-bit range, in order, repeats kept.
std::vector<std::int64_t> collect_report_ids(const Json& array);

}  // namespace tbn::api
