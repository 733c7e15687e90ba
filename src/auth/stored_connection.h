// A data source's stored connection made usable: its password deciphered into the settings the
// connectors take. Stateless.
#pragma once

#include <cstdint>

#include "datasources/data_source.h"
#include "store/data_sources.h"

namespace tbn {

ConnectionSettings decipher_connection(store::StoredConnection stored);
// The data source `id`; no such row is the no-rows error.
Result<ConnectionSettings> load_connection_settings(store::Db& db, std::int64_t data_source_id);

}  // namespace tbn
