// The targets a data source is reached at: the connection settings of a record, the target of
// each kind, the bounds of one query, and the port check every network kind shares. Pure types;
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <variant>

#include "datasources/result_budget.h"
#include "util/error.h"

namespace tbn {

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

// Ports outside 1..65535 are refused before any connection attempt.
Result<std::uint16_t> checked_port(std::int64_t port);

}  // namespace tbn
