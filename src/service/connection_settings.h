// Data-source records as the services use them: the connection settings a connector needs
// (password deciphered), the stored form of new settings, and the connector target the server
// may reach. Stateless; every reader needs the configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "datasources/data_source.h"
#include "store/data_sources.h"
#include "store/db.h"
#include "util/error.h"

namespace tbn::service {

// Seven columns by position, read as the store reads them, the password deciphered.
Result<ConnectionSettings> connection_settings_from_row(const store::Statement& row);
// Any failure: refused, "Associated data source not found".
Result<ConnectionSettings> load_dataset_connection(store::Db& db, std::int64_t data_source_id);

// The stored form of a password (the empty text stays empty); a failure when it cannot be sealed.
Result<std::string> seal_password(std::string_view plain);
// The settings as a record stores them, `enciphered_password` in place of the password.
store::StoredConnection stored_form(const ConnectionSettings& settings,
                                    std::string enciphered_password);

// Refused with the connectors' text for a target the server must not reach (an SQLite file
// naming the configuration database `config_db`); the second form for settings of any kind,
// before they are stored.
Result<> refuse_unreachable_source(const DataSource& source);
Result<> refuse_config_db_source(const ConnectionSettings& settings,
                                 const std::filesystem::path& config_db);

// How the refusal of a kind without a connector reads: "Unsupported database type", with
// ": {kind}" when the kind is named.
enum class KindWording { Plain, NamesKind };
// The connector target of the settings: unsupported without a connector for the kind, refused
// when the server must not reach it.
Result<DataSource> reachable_source(const ConnectionSettings& settings,
                                    const std::filesystem::path& config_db,
                                    KindWording wording = KindWording::Plain);

}  // namespace tbn::service
