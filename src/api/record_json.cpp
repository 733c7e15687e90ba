#include "api/record_json.h"

#include "api/json_array.h"
#include "store/record_lists.h"
#include "util/value.h"

namespace tbn::api {

Json stored_row_json(const store::StoredRow& row) {
    Json out = Json::object();
    for (const auto& cell : row) out[cell.column] = value_to_json(cell.value);
    return out;
}

Json stored_rows_json(const std::vector<store::StoredRow>& rows) {
    return json_array(rows, stored_row_json);
}

Result<Json> read_record_json(store::Db& db, store::OwnedRecord kind, std::int64_t id) {
    auto row = store::read_owned_record(db, kind, id);
    if (!row) return std::unexpected(row.error());
    return stored_row_json(*row);
}

}  // namespace tbn::api
