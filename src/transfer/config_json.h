// The JSON configuration document (`config_export.json`): data sources, datasets and marker
// aliases as one document, exported and imported. Stateless; any thread. The export takes the
// configuration-database lock itself; the import is read here and merged by `config_import.h`.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "store/data_dirs.h"
#include "store/db.h"
#include "transfer/config_import.h"
#include "transfer/config_merge.h"
#include "util/error.h"
#include "util/json.h"

namespace tbn::transfer {

// The rows the user may use and the whole alias store. A row without a name is written as
// "Unnamed data source <id>" (or "Unnamed dataset <id>"), a name the import matches back to it;
// a password is written enciphered.
Result<Json> export_config_json(store::SharedDb& db, const TransferUser& user,
                                const store::DataDirs& dirs);

// The uploaded file's bytes read as the document: text that is not UTF-8 is read with its
// faulty bytes replaced. Refused "More than 10000 {list}" at the first list longer than an import
// may hold (reading stops there, before the whole tree), and "Invalid JSON file" otherwise.
Result<Json> parse_config_document(std::string_view bytes);

// The document's records, after its form and its limits are checked.
Result<ImportRecords> read_config_document(const Json& document);

// The records merged by the import of every format (`config_import.h`): matched by name (paired
// one to one, `name_pairing.h`) among the rows the user may change, overwriting them, and the
// shared rows the user may use, which stay unchanged; the others are created as the user's. A
// dataset's data source must be one of these or of the document; one that several fit is skipped
// and counted.
Result<ImportReport> import_config_json(store::SharedDb& db, const Json& document,
                                        const TransferUser& user, const store::DataDirs& dirs);

}  // namespace tbn::transfer
