// The administration of stored data sources, for the browser's and the app's routes alike: who
// may read, change, test or delete one, the stored password that never follows a record to
// another host, the configuration database that no record may name, and the datasets that block
// a delete. Stateless; every service takes the configuration-database lock itself and never
// holds it while an external database is reached.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "datasources/data_source.h"
#include "service/record_use.h"
#include "store/data_sources.h"
#include "store/db.h"
#include "store/users.h"
#include "util/error.h"
#include "util/sql_arg.h"

namespace tbn::service {

// Every record as the app lists it.
Result<std::vector<store::AppDataSourceItem>> app_data_sources(store::SharedDb& shared);
// Not found, "Data source not found", unless the user may use the record.
Result<store::StoredRow> read_data_source(store::SharedDb& shared, const store::AuthUser& user,
                                          std::int64_t id);

// A new record: its settings with the password in plain text, name and description.
struct NewSource {
    std::string name;
    ConnectionSettings settings;
    std::string description;
};
// Refused when the settings name the configuration database; the record as stored.
Result<StoredRecord> create_data_source(store::SharedDb& shared, const store::AuthUser& user,
                                        const NewSource& source, NewOwner owner);

// The columns a change writes, each as its route read it, and a new password in plain text;
// none, or the empty text, keeps the stored password.
struct SourceChanges {
    std::optional<SqlArg> name, db_type, host, port, user, database, file_path, description;
    std::optional<std::string> password;
};
// For a user who may change the record (else not found). A change that points it at another
// target without a password of its own clears the stored one; one that would name the
// configuration database is refused and changes nothing. The record after the change.
Result<store::StoredRow> update_data_source(store::SharedDb& shared, const store::AuthUser& user,
                                            std::int64_t id, const SourceChanges& changes);

// For a user who may change the record (else not found); refused, "This data source has {}
// datasets and cannot be deleted", while datasets use it.
Result<> delete_data_source(store::SharedDb& shared, const store::AuthUser& user, std::int64_t id);

// Who asks for a test or a table list: it takes one of the caller's places among the running
// ones (`running_source_checks`), and its answer comes at once when the client leaves.
struct SourceCheck {
    std::int64_t caller = 0;
    std::stop_token client_left;
};

// Whether the connection test of the settings succeeds: unsupported, "Unsupported database type:
// {kind}", without a connector for the kind; refused for a target the server must not reach, or
// when the server's or the caller's most tests and table lists are running, or once the client
// has left.
Result<bool> test_source_settings(const ConnectionSettings& settings,
                                  const std::filesystem::path& config_db,
                                  const SourceCheck& check = {});
// The same for a stored record the user may change (else not found).
Result<bool> test_stored_source(store::SharedDb& shared, const store::AuthUser& user,
                                std::int64_t id, std::stop_token client_left = {});
// The tables of a stored record the user may use (else not found), or the connector's error:
// unsupported, "Unsupported database type", without a connector for the kind; refused as a test
// is.
Result<Result<std::vector<std::string>>> stored_source_tables(store::SharedDb& shared,
                                                              const store::AuthUser& user,
                                                              std::int64_t id,
                                                              std::stop_token client_left = {});

}  // namespace tbn::service
