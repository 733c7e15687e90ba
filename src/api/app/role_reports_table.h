// The statements of the `role_reports` table: the report grants of a role. Stateless; every
// function needs the configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <vector>

#include "store/db.h"

namespace tbn::api {

// The ids of the templates granted to the role, in the table's order.
Result<std::vector<std::int64_t>> query_role_report_ids(Db& db, std::int64_t role_id);

}  // namespace tbn::api
