// Data-source kinds: turning connection settings into a connection target, and running a query,
// a connection test or a table list on it. Every call opens and closes its own connection and
// blocks; calls share nothing and may run on any number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "datasources/result_budget.h"
#include "util/dataframe.h"
#include "util/error.h"
#include "util/value.h"

namespace tbn {

class QueryStop;

// How long every connector waits for a server to take a connection and log in: a host that never
// answers fails within it instead of holding a thread for long.
inline constexpr unsigned kConnectTimeoutSeconds = 5;

// The connection part of a data-source record; `password` is always the deciphered text.
struct ConnectionSettings {
    std::string db_type, host;
    std::int64_t port = 0;
    std::string user, password, database, file_path;
};

struct SqliteSource {
    std::string file_path;
    // The configuration database, which this source never opens (none: no such guard).
    std::filesystem::path config_db;
};
struct NetworkTarget {
    std::string host, user, password, database;
    std::int64_t port = 0;
};
struct MySqlSource : NetworkTarget {};
struct PostgresSource : NetworkTarget {};
struct SqlServerSource : NetworkTarget {};

using DataSource = std::variant<SqliteSource, MySqlSource, PostgresSource, SqlServerSource>;

// A row cap: callers that keep only the first N rows pass N, and no more rows are read.
inline constexpr std::size_t kAllRows = std::numeric_limits<std::size_t>::max();

// What one query may bring back: its first `rows` rows, holding at most `bytes` bytes here
// (result_budget.h); past the bytes it fails.
struct ResultBounds {
    std::size_t rows = kAllRows;
    std::size_t bytes = kDefaultResultMegabytes * kMegabyte;
};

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

// Ports outside 1..65535 are refused before any connection attempt.
Result<std::uint16_t> checked_port(std::int64_t port);

}  // namespace tbn
