// Owned records as their stored columns: one by id, and the list a user sees (a superuser every
// record, anyone else their own and the shared ones, owner 0), in id order. Data sources follow
// `read_data_source_row`, datasets and templates `read_stored_row` over their column lists.
// Stateless.
#pragma once

#include <cstdint>
#include <vector>

#include "store/db.h"
#include "store/record_owners.h"
#include "store/rows.h"

namespace tbn::store {

// No such row is the no-rows error.
Result<StoredRow> read_owned_record(Db& db, OwnedRecord kind, std::int64_t id);
// The first row that cannot be read fails the list.
Result<std::vector<StoredRow>> list_visible_records(Db& db, OwnedRecord kind, std::int64_t user_id,
                                                    bool superuser);

}  // namespace tbn::store
