// Owned records as their JSON objects: one by id, and the list a user sees (a superuser every
// record, anyone else their own and the shared ones, owner 0), in id order. Data sources follow
// `datasource_row_to_json`, datasets and templates `row_to_json` over their column lists.
// Stateless; needs the connection locked by the caller.
#pragma once

#include <cstdint>

#include "store/db.h"
#include "store/record_owners.h"
#include "util/json.h"

namespace tbn::store {

// No such row is the no-rows error.
Result<Json> read_record_json(Db& db, OwnedRecord kind, std::int64_t id);
// The first row that cannot be read fails the list.
Result<Json> list_visible_records(Db& db, OwnedRecord kind, std::int64_t user_id, bool superuser);

}  // namespace tbn::store
