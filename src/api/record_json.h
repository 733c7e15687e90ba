// Rows read "as stored" in their answer form: one key per column in column order, integers,
// finite reals, texts and nulls as the store read them. Pure; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "store/db.h"
#include "store/record_owners.h"
#include "store/rows.h"
#include "util/json.h"

namespace tbn::api {

Json stored_row_json(const store::StoredRow& row);
// The owned record `id` in that form (`store::read_owned_record`); no such row is the no-rows
// error.
Result<Json> read_record_json(store::Db& db, store::OwnedRecord kind, std::int64_t id);

}  // namespace tbn::api
