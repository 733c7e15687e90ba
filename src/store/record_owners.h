// Who owns a stored data source, dataset or template: the check every owned-record route makes.
// Stateless; needs the connection locked by the caller.
#pragma once

#include <cstdint>
#include <optional>

#include "store/db.h"

namespace tbn::store {

enum class OwnedRecord { DataSource, Dataset, Template };

// The owner's user id (0 for a shared record, -1 when stored NULL); none when there is no such
// record or it cannot be read.
std::optional<std::int64_t> record_owner(Db& db, OwnedRecord kind, std::int64_t id);

}  // namespace tbn::store
