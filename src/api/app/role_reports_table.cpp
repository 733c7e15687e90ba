#include "api/app/role_reports_table.h"

#include "store/rows.h"

namespace tbn::api {

Result<std::vector<std::int64_t>> query_role_report_ids(Db& db, std::int64_t role_id) {
    auto statement =
        prepare_bound(db, "SELECT report_id FROM role_reports WHERE role_id=?1", {role_id});
    if (!statement) return std::unexpected(statement.error());
    std::vector<std::int64_t> ids;
    while (true) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return ids;
        ids.push_back(statement->int64(0));
    }
}

}  // namespace tbn::api
