// The JSON configuration document (`config_export.json`): data sources, datasets and marker
// aliases as one document, exported and imported. Stateless; any thread. Both take the
// configuration-database lock themselves.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store/data_dirs.h"
#include "store/db.h"
#include "transfer/config_merge.h"
#include "util/error.h"
#include "util/json.h"

namespace tbn::transfer {

struct JsonImportStats {
    std::int64_t datasources = 0, datasets = 0, aliases = 0;
    // Datasets whose data source the document names ambiguously: left out, never guessed.
    std::int64_t skipped = 0;
    // Names that met a shared row the user may use but not change: matched, left unchanged.
    std::vector<std::string> shared_datasources, shared_datasets;
};

// The rows the user may use and the whole alias store. A row without a name is written as
// "Unnamed data source <id>" (or "Unnamed dataset <id>"), a name the import matches back to it;
// a password is written enciphered.
Result<Json> export_config_json(SharedDb& db, const TransferUser& user, const DataDirs& dirs);

// Matches by name (paired one to one, `name_pairing.h`) among the rows the user may change,
// overwriting them, and the shared rows the user may use, which stay unchanged; creates the
// others as the user's. A dataset's data source must be one of these or of the document; one
// that several fit is skipped and counted. The rows change in one transaction; aliases are stored
// after it.
Result<JsonImportStats> import_config_json(SharedDb& db, const Json& document,
                                           const TransferUser& user, const DataDirs& dirs);

}  // namespace tbn::transfer
