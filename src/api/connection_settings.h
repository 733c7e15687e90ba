// Data-source records as the routes use them: the connection settings a connector needs
// (password deciphered), the stored form of new settings, the guard against the configuration
// database and the kinds list. Stateless; every reader needs the configuration-database lock
// held by the caller.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "api/responses.h"
#include "datasources/data_source.h"
#include "store/data_sources.h"
#include "store/db.h"

namespace tbn::api {

// Seven columns by position, read as the store reads them, the password deciphered.
Result<ConnectionSettings> connection_settings_from_row(const Statement& row);
// Any failure: 400 "Associated data source not found".
std::expected<ConnectionSettings, ApiError> load_dataset_connection(Db& db,
                                                                    std::int64_t datasource_id);

// The stored form of a password (the empty text stays empty); 500 when it cannot be sealed.
std::expected<std::string, ApiError> seal_password(std::string_view plain);
// The settings as a record stores them, `enciphered_password` in place of the password.
store::StoredConnection stored_form(const ConnectionSettings& settings,
                                    std::string enciphered_password);

// {"data": [the kinds]}.
Json database_types_json();

// 400 with the connectors' text for a target the server must not reach (an SQLite file naming
// the configuration database); the second form for settings of any kind, before they are stored.
std::expected<void, ApiError> refuse_unreachable_source(const DataSource& source);
std::expected<void, ApiError> refuse_config_db_source(const ConnectionSettings& settings);

}  // namespace tbn::api
