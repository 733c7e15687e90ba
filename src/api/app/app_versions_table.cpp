#include "api/app/app_versions_table.h"

#include "api/record_statements.h"
#include "store/rows.h"

namespace tbn::api {
namespace {

Result<Json> app_version_item(const Statement& row) {
    if (auto types = expect_column_types(row, {SQLITE_INTEGER, SQLITE_INTEGER}); !types) {
        return std::unexpected(types.error());
    }
    return Json{{"id", row.int64(0)},
                {"version_code", row.int64(1)},
                {"version_name", row.text(2)},
                {"changelog", row.text(3)},
                {"apk_filename", row.text(4)},
                {"file_size", row.int64(5)},
                {"created_at", row.text(6)}};
}

}  // namespace

Result<Json> query_app_version_list(Db& db) {
    auto statement = db.prepare(
        "SELECT id,version_code,version_name,COALESCE(changelog,''),apk_filename,"
        "COALESCE(file_size,0),COALESCE(created_at,'') FROM app_versions "
        "ORDER BY version_code DESC");
    if (!statement) return std::unexpected(statement.error());
    return rows_to_json_array(*statement, app_version_item);
}

}  // namespace tbn::api
