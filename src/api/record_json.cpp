/*
 * Builds a JSON object from a stored row; a repeated column name keeps its last value.
 */
#include "api/record_json.h"

#include "store/record_lists.h"
#include "util/value.h"

namespace tbn::api {

Json stored_row_json(const store::StoredRow& row) {
    Json out = Json::object();
    for (const auto& cell : row) out[cell.column] = value_to_json(cell.value);
    return out;
}

}  // namespace tbn::api
