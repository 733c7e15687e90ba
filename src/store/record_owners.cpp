/*
 * Maps a kind of record to its table and runs the owner and existence lookups there, by id.
 */
#include "store/record_owners.h"

#include <string>

#include "store/rows.h"

namespace tbn::store {

// SQL cannot bind a table name as a parameter, so callers join this text into the statement; it is
// one of three literals.
std::string_view owned_table(OwnedRecord kind) {
    switch (kind) {
        case OwnedRecord::DataSource: return "datasource_configs";
        case OwnedRecord::Dataset: return "datasets";
        case OwnedRecord::Template: break;
    }
    return "report_templates";
}

Result<std::optional<std::int64_t>> record_owner(Db& db, OwnedRecord kind, std::int64_t id) {
    // COALESCE keeps a record with a NULL owner apart from a missing record, which gives no row.
    return query_optional_int(
        db, "SELECT COALESCE(owner_id,-1) FROM " + std::string(owned_table(kind)) + " WHERE id=?1",
        {id});
}

Result<bool> record_exists(Db& db, OwnedRecord kind, std::int64_t id) {
    auto count = query_single_int(
        db, "SELECT COUNT(*) FROM " + std::string(owned_table(kind)) + " WHERE id=?1", {id});
    if (!count) return std::unexpected(count.error());
    return *count > 0;
}

}  // namespace tbn::store
