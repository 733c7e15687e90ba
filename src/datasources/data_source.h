// Data-source kinds: turning connection settings into a connection target, and running a query,
// a connection test or a table list on it. Every call opens and closes its own connection and
// blocks; calls share nothing and may run on any number of threads at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datasources/source_types.h"
#include "util/dataframe.h"
#include "util/error.h"
#include "util/value.h"

namespace tbn {

class QueryStop;

// Call once in main before threads start (the MySQL and SQL Server clients need it, and
// SQLite's heap limits are set here).
void init_connectors();

// None for a kind no connector serves ("oracle", "duckdb", anything unknown). An SQLite source
// is guarded against opening `config_db`.
std::optional<DataSource> build_data_source(std::string_view db_type,
                                            const ConnectionSettings& settings,
                                            const std::filesystem::path& config_db);
// The kind names an SQLite file (any letter case), which reaches no host.
bool is_file_kind(std::string_view db_type);
// Both kinds are served by one client ("mariadb" and "MySQL", say); kinds no connector serves
// match only by name, in any letter case.
bool same_connector_kind(std::string_view a, std::string_view b);
// Errors carry the database client's own message, without a prefix, or the budget's. Once
// `stop` is stopped the statement is stopped too, where its database lets a client do so, and
// ends in an error.
Result<DataFrame> run_query(const DataSource& source, std::string_view sql,
                            ResultBounds bounds = {}, QueryStop* stop = nullptr);
bool test_connection(const DataSource& source);
// The table list of the source's kind.
Result<std::vector<std::string>> list_tables(const DataSource& source);
// The kinds the browser offers: [{type, name, default_port}, ...].
Json list_database_types();

// Refuses a target the server must not reach (an SQLite path naming the configuration
// database), so that callers can answer 400 with the text before testing or querying.
Result<> check_data_source(const DataSource& source);

}  // namespace tbn
