// The `datasource_configs` table: the connection part of a record as stored, its password still
// enciphered (callers above decipher it), the record's columns as stored (never the password),
// the app's list, and the record writes. Stateless.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/db.h"
#include "store/record_update.h"
#include "store/rows.h"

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

// The record's columns but the password, in the order its answers list them.
inline constexpr std::array<std::string_view, 13> kDataSourceColumns = {
    "id",        "name",         "db_type",     "host",     "port",       "user",      "database",
    "file_path", "extra_params", "description", "owner_id", "created_at", "updated_at"};
// The listed columns by name, each by its storage class as stored (`CellRule::AsStored`).
Result<StoredRow> read_data_source_row(const Statement& row);

// One data source as the app lists it. NULL texts read as "" and a NULL port as 0, so one bad
// row never breaks the list. The port as stored: a finite fraction stays one, anything else is
// read as a whole number (0 when it is none).
struct AppDataSourceItem {
    std::int64_t id = 0;
    std::string name, db_type, host;
    std::variant<std::int64_t, double> port = std::int64_t{0};
    std::string database, user, description;
};
// Every data source in id order; a row whose id is not an integer fails the list.
Result<std::vector<AppDataSourceItem>> list_app_data_sources(Db& db);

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
// Stores the empty password, for a record that must not take its old one elsewhere.
Result<> clear_data_source_password(Db& db, std::int64_t id);

// Where a stored record connects to: kind, host ("" when NULL) and port (0 when NULL).
struct DataSourceTarget {
    std::string db_type, host;
    std::int64_t port = 0;
};
// None when there is no such record.
Result<std::optional<DataSourceTarget>> find_data_source_target(Db& db, std::int64_t id);

// The datasets bound to the record.
Result<std::int64_t> count_data_source_datasets(Db& db, std::int64_t id);
Result<> delete_data_source(Db& db, std::int64_t id);

}  // namespace tbn::store
