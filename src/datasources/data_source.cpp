/*
 * Maps a kind name to one of four connectors and sends each operation to it. `build_data_source`
 * turns the name and settings into a `DataSource` variant without connecting, and the variant's
 * alternative alone then selects the client, so the name is not read again. `check_data_source`
 * belongs between building and the first use, where a refused path can still be told apart from a
 * failed connection.
 */
#include "datasources/data_source.h"

#include <array>

#include "datasources/mysql_source.h"
#include "datasources/postgres_source.h"
#include "datasources/sqlite_source.h"
#include "datasources/sqlserver_source.h"
#include "store/db.h"
#include "util/ascii_text.h"

namespace tbn {

namespace {

// Merges several lambdas into one callable, from which `std::visit` picks the overload for the
// variant's current alternative. An alternative without a matching lambda fails to compile, so a
// new source type cannot be forgotten below.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

enum class Kind { Sqlite, MySql, Postgres, SqlServer };

struct KindName {
    std::string_view db_type;
    Kind kind;
};
// Aliases share a `Kind`, which is what makes "mariadb" and "mysql" the same connector. Names must
// be lower case, since `find_kind` lowers only its input.
constexpr std::array<KindName, 7> kKinds{{{"mysql", Kind::MySql},
                                          {"mariadb", Kind::MySql},
                                          {"postgres", Kind::Postgres},
                                          {"postgresql", Kind::Postgres},
                                          {"mssql", Kind::SqlServer},
                                          {"sqlserver", Kind::SqlServer},
                                          {"sqlite", Kind::Sqlite}}};

std::optional<Kind> find_kind(std::string_view db_type) {
    // Every kind name is ASCII without "k"; the only non-ASCII letter whose full lower-case
    // mapping is ASCII is the Kelvin sign, so ASCII lower-casing decides as Unicode's would.
    const std::string lowered = to_ascii_lower(db_type);
    for (const auto& [name, kind] : kKinds) {
        if (name == lowered) return kind;
    }
    return std::nullopt;
}

// Fills the gaps in the settings: an empty host becomes "localhost", and port 0 becomes the
// default, so with 1433 passed 0 gives 1433 and 5000 stays 5000.
NetworkTarget network_target(const ConnectionSettings& s, std::int64_t default_port) {
    return NetworkTarget{s.host.empty() ? "localhost" : s.host, s.user, s.password, s.database,
                         s.port == 0 ? default_port : s.port};
}

}  // namespace

void init_connectors() {
    mysql_init_library();
    mssql_init_library();
    sqlite_bound_memory();
}

Result<> check_data_source(const DataSource& source) {
    auto* sqlite = std::get_if<SqliteSource>(&source);
    if (sqlite && refuses_config_db(sqlite->file_path, sqlite->config_db))
        return fail(std::string(kConfigDbRefused));
    return {};
}

bool is_file_kind(std::string_view db_type) {
    return find_kind(db_type) == Kind::Sqlite;
}

bool same_connector_kind(std::string_view a, std::string_view b) {
    const auto kind = find_kind(a);
    // An empty result never equals a known kind, so "mysql" against "oracle" is false; only when
    // `a` is unknown does the text decide, as for "Oracle" and "oracle".
    return kind ? kind == find_kind(b) : to_ascii_lower(a) == to_ascii_lower(b);
}

std::optional<DataSource> build_data_source(std::string_view db_type,
                                            const ConnectionSettings& settings,
                                            const std::filesystem::path& config_db) {
    if (const auto kind = find_kind(db_type)) {
        switch (*kind) {
            case Kind::Sqlite: return SqliteSource{settings.file_path, config_db};
            // With 0 as the default an unset port stays 0, and the connector's own port check
            // refuses it when connecting.
            case Kind::MySql: return MySqlSource{network_target(settings, 0)};
            case Kind::Postgres: return PostgresSource{network_target(settings, 0)};
            case Kind::SqlServer: return SqlServerSource{network_target(settings, 1433)};
        }
    }
    return std::nullopt;
}

Result<DataFrame> run_query(const DataSource& source, std::string_view sql, ResultBounds bounds,
                            QueryStop* stop) {
    return std::visit(
        Overloaded{
            [&](const SqliteSource& s) -> Result<DataFrame> {
                auto db = sqlite_open(s.file_path, s.config_db);
                if (!db) return std::unexpected(db.error());
                return sqlite_query_rows(*db, sql, bounds, stop);
            },
            [&](const MySqlSource& s) { return mysql_query(s, sql, bounds, stop); },
            [&](const PostgresSource& s) { return postgres_query(s, sql, bounds, stop); },
            [&](const SqlServerSource& s) { return mssql_query_blocking(s, sql, bounds); },
        },
        source);
}

bool test_connection(const DataSource& source) {
    return std::visit(
        Overloaded{
            [](const SqliteSource& s) { return sqlite_test(s.file_path, s.config_db); },
            [](const MySqlSource& s) { return mysql_test(s); },
            [](const PostgresSource& s) { return postgres_test(s); },
            [](const SqlServerSource& s) { return mssql_connect_blocking(s).has_value(); },
        },
        source);
}

Result<std::vector<std::string>> list_tables(const DataSource& source) {
    return std::visit(
        Overloaded{
            [](const SqliteSource& s) { return sqlite_list_tables(s.file_path, s.config_db); },
            [](const MySqlSource& s) { return mysql_list_tables(s); },
            [](const PostgresSource& s) { return postgres_list_tables(s); },
            [](const SqlServerSource& s) { return mssql_list_tables_blocking(s); },
        },
        source);
}

Json list_database_types() {
    struct Entry {
        const char *type, *name;
        int port;
    };
    // Kept apart from `kKinds`: accepted aliases such as "postgres" are not offered, and an entry
    // here does not give a kind a connector. Port 0 marks the file kinds.
    constexpr Entry entries[] = {
        {"mysql", "MySQL", 3306}, {"mariadb", "MariaDB", 3306},  {"postgresql", "PostgreSQL", 5432},
        {"sqlite", "SQLite", 0},  {"mssql", "SQL Server", 1433}, {"oracle", "Oracle", 1521},
        {"duckdb", "DuckDB", 0}};
    Json list = Json::array();
    for (const auto& e : entries)
        list.push_back(Json{{"type", e.type}, {"name", e.name}, {"default_port", e.port}});
    return list;
}

}  // namespace tbn
