// Who owns a stored data source, dataset or template, and whether one exists: the checks every
// owned-record route makes. Stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/db.h"

namespace tbn::store {

enum class OwnedRecord { DataSource, Dataset, Template };

// The table that holds records of the kind.
std::string_view owned_table(OwnedRecord kind);

// The owner's user id (0 for a shared record, -1 when stored NULL); none when there is no such
// record.
Result<std::optional<std::int64_t>> record_owner(Db& db, OwnedRecord kind, std::int64_t id);

// Whether the record exists; a failed lookup is the database's error.
Result<bool> record_exists(Db& db, OwnedRecord kind, std::int64_t id);

}  // namespace tbn::store
