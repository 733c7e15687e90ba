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

}  // namespace tbn::api
