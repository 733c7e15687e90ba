// The `datasource_configs` table: the connection part of a record as stored, its password still
// enciphered (callers above decipher it), the record's JSON object (never with the password),
// the app's list, and the record writes. Stateless; needs the connection locked by the caller.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/db.h"
#include "store/record_update.h"
#include "util/json.h"

namespace tbn::store {

struct StoredConnection {
    std::string db_type, host;
    std::int64_t port = 0;
    std::string user, enciphered_password, database, file_path;
};

// Seven columns by position: db_type, host, port, user, password, database, file_path. A NULL
// db_type, and a NULL in a column the kind needs (file_path for SQLite, host and port for the
// others), fails; another NULL text reads as empty. A port stored as a whole number or integer
// text is read, any other port fails.
Result<StoredConnection> stored_connection_from_row(const Statement& row);
// The data source `id`; no such row is the no-rows error.
Result<StoredConnection> load_stored_connection(Db& db, std::int64_t id);

// The record's columns but the password, in the order of its JSON object.
inline constexpr std::array<std::string_view, 13> kDataSourceColumns = {
    "id",        "name",         "db_type",     "host",     "port",       "user",      "database",
    "file_path", "extra_params", "description", "owner_id", "created_at", "updated_at"};
// The listed columns by name, each by its storage class as stored (`CellRule::AsStored`).
Result<Json> datasource_row_to_json(const Statement& row);

// The app's list in id order: id, name, db_type, host, port, service_name and database_name (both
// the database), username, description, is_active (1). NULL texts read as "" and a NULL port as
// 0, so one bad row never breaks the list; a row whose id, name, kind or port is of another
// kind fails it.
Result<Json> list_app_data_source_items(Db& db);

// A new record: its connection (the password in its stored form), name, description and owner
// (0 for a shared one); stored with no extra parameters. Gives the new id.
struct NewDataSource {
    std::string name;
    StoredConnection connection;
    std::string description;
    std::int64_t owner_id = 0;
};
Result<std::int64_t> insert_data_source(Db& db, const NewDataSource& source);
Result<> update_data_source(Db& db, std::int64_t id, UpdateStatement changes);

// Where a stored record connects to: kind, host ("" when NULL) and port (0 when NULL).
struct DataSourceTarget {
    std::string db_type, host;
    std::int64_t port = 0;
};
// None when there is no such record.
Result<std::optional<DataSourceTarget>> find_datasource_target(Db& db, std::int64_t id);

// The datasets bound to the record.
Result<std::int64_t> count_datasource_datasets(Db& db, std::int64_t id);
Result<> delete_data_source(Db& db, std::int64_t id);

}  // namespace tbn::store
