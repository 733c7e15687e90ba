// The JSON configuration document (`config_export.json`): data sources, datasets and marker
// aliases as one document, exported and imported. Stateless; any thread. Both take the
// configuration-database lock themselves.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "store/db.h"
#include "engine/transfer_error.h"
#include "util/json.h"

namespace tbn::engine {

struct JsonImportStats {
    std::int64_t datasources = 0, datasets = 0, aliases = 0;
};

// The rows the user may use and the whole alias store.
TransferResult<Json> export_config_json(SharedDb& db, const TransferUser& user);

// Matches by name among the rows the user may change, overwriting them; creates the others as
// the user's. The rows change in one transaction; aliases are stored after it.
TransferResult<JsonImportStats> import_config_json(SharedDb& db, const Json& document,
                                                   const TransferUser& user);

}  // namespace tbn::engine
