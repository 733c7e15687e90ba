// Data-source records of `datasource_configs`: their JSON form (never with the password), the
// connection settings a connector needs (password deciphered) and the kinds list.
// Stateless; every reader needs the configuration-database lock held by the caller.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "api/responses.h"
#include "datasources/data_source.h"
#include "store/db.h"

namespace tbn::api {

// The record column list; whole-record statements select exactly these, in this order.
inline constexpr std::array<std::string_view, 14> kDataSourceColumns = {
    "id",       "name",      "db_type",      "host",        "port",     "user",       "password",
    "database", "file_path", "extra_params", "description", "owner_id", "created_at", "updated_at"};

// The column list joined with ",".
std::string datasource_column_list();

// The thirteen columns other than `password`, by name, each by its storage class.
Result<Json> datasource_row_to_json(const Statement& row);
// Binds `id` as ?1 of a statement over the record columns and maps its first row.
Result<Json> query_datasource_row(Statement& statement, std::int64_t id);

// Seven columns by position: db_type, host, port, user, password, database, file_path. A NULL
// text reads as empty and a NULL port as 0; a port that is no integer fails.
Result<ConnectionSettings> connection_settings_from_row(const Statement& row);
inline constexpr std::string_view kConnectionSettingsSelect =
    "SELECT db_type,host,port,user,password,database,file_path FROM datasource_configs "
    "WHERE id=?1";
// Runs a prepared `kConnectionSettingsSelect` for `id`.
Result<ConnectionSettings> query_connection_settings(Statement& statement, std::int64_t id);
// Any failure: 400 "Associated data source not found".
std::expected<ConnectionSettings, ApiError> load_dataset_connection(Db& db,
                                                                    std::int64_t datasource_id);

// The stored form of a password (the empty text stays empty); 500 when it cannot be sealed.
std::expected<std::string, ApiError> seal_password(std::string_view plain);

// {"data": [the kinds]}.
Json database_types_json();

// 400 with the connectors' text for a target the server must not reach (an SQLite file naming
// the configuration database); the second form for settings of any kind, before they are stored.
std::expected<void, ApiError> refuse_unreachable_source(const DataSource& source);
std::expected<void, ApiError> refuse_config_db_source(const ConnectionSettings& settings);

}  // namespace tbn::api
