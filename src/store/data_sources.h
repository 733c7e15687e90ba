// The `datasource_configs` table: the connection part of a record as stored, its password still
// enciphered (callers above decipher it). Stateless; needs the connection locked by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/db.h"

namespace tbn::store {

struct StoredConnection {
    std::string db_type, host;
    std::int64_t port = 0;
    std::string user, enciphered_password, database, file_path;
};

// Seven columns by position: db_type, host, port, user, password, database, file_path. A NULL
// text reads as empty and a NULL port as 0; a port stored as integer text is read, any other
// port fails.
Result<StoredConnection> stored_connection_from_row(const Statement& row);
// The data source `id`; no such row is the no-rows error.
Result<StoredConnection> load_stored_connection(Db& db, std::int64_t id);

}  // namespace tbn::store
