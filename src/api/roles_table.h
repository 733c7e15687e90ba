// Statements on the `roles` table for the role administration: the role object, the list and
// the counts of what still refers to a role. Stateless; every function needs the
// configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <string>

#include "api/responses.h"
#include "store/db.h"

namespace tbn::api {

// The stored permission text as an array of strings; anything else is the empty array.
Json permissions_json(const std::string& text);

// id, name, display_name (the name when NULL), description ("" when NULL), permissions (an
// array of strings, empty for anything else stored) and is_system.
Result<Json> query_role_row(Db& db, std::int64_t id);
Result<Json> list_role_objects(Db& db);

bool role_name_taken(Db& db, const std::string& name);
bool role_exists(Db& db, std::int64_t id);

// Users holding the role, and rows of `role_reports` naming it.
Result<std::int64_t> count_role_users(Db& db, std::int64_t role_id);
Result<std::int64_t> count_role_report_grants(Db& db, std::int64_t role_id);

}  // namespace tbn::api
