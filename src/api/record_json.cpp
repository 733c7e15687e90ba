#include "api/record_json.h"

#include "store/record_lists.h"
#include "util/value.h"

namespace tbn::api {

Json stored_row_json(const store::StoredRow& row) {
    Json out = Json::object();
    for (const auto& cell : row) out[cell.column] = value_to_json(cell.value);
    return out;
}

Result<Json> read_record_json(store::Db& db, store::OwnedRecord kind, std::int64_t id) {
    auto row = store::read_owned_record(db, kind, id);
    if (!row) return std::unexpected(row.error());
    return stored_row_json(*row);
}

}  // namespace tbn::api
