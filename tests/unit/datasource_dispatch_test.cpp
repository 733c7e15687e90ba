/*
 * Checks how a kind's name and the stored settings become one of the alternatives of DataSource,
 * and what happens to ports on the way to a connection. Building a source fills in defaults but
 * accepts a port out of range; the refusal comes when the source is used. No test here needs a
 * database server.
 */
#include <gtest/gtest.h>

#include "datasources/data_source.h"

namespace tbn {
namespace {

// The kind inside the settings stays empty, since build_data_source takes it from its first
// argument.
const ConnectionSettings kSettings{"", "db.example", 5, "u", "p", "d", "/f.db"};

// The order must follow the alternatives of DataSource, because kind_of converts by position.
enum class Kind { None, Sqlite, MySql, Postgres, SqlServer };

Kind kind_of(const std::optional<DataSource>& source) {
    if (!source) return Kind::None;
    // None takes 0, so each index moves up by one: the first alternative, index 0, becomes Sqlite
    // with value 1.
    return static_cast<Kind>(source->index() + 1);
}

TEST(DataSourceKinds, DbTypeNamesTheKind) {
    struct Case {
        const char* db_type;
        Kind kind;
    };
    const Case cases[] = {
        {"mysql", Kind::MySql},
        {"MySQL", Kind::MySql},
        {"MYSQL", Kind::MySql},
        {"mariadb", Kind::MySql},
        {"MariaDB", Kind::MySql},
        {"postgres", Kind::Postgres},
        {"PostgreSQL", Kind::Postgres},
        {"mssql", Kind::SqlServer},
        {"SqlServer", Kind::SqlServer},
        {"sqlite", Kind::Sqlite},
        {"SQLite", Kind::Sqlite},
        {" sqlite", Kind::None},
        {"sqlite3", Kind::None},
        {"oracle", Kind::None},
        {"duckdb", Kind::None},
        {"", Kind::None},
        {"MAR\xC4\xB0"
         "ADB",
         Kind::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kind_of(build_data_source(c.db_type, kSettings, {})), c.kind) << c.db_type;
}

TEST(DataSourceKinds, FieldsAndDefaults) {
    auto sqlite =
        build_data_source("sqlite", ConnectionSettings{"", "", 0, "", "", "", "x.db"}, "cfg.db");
    EXPECT_EQ(std::get<SqliteSource>(*sqlite).file_path, "x.db");
    EXPECT_EQ(std::get<SqliteSource>(*sqlite).config_db, "cfg.db") << "the guard goes with it";

    // An empty host becomes localhost. Port 0 stays 0 for MySQL and PostgreSQL, while SQL Server
    // gets 1433.
    ConnectionSettings empty_host{"", "", 0, "", "", "", ""};
    EXPECT_EQ(std::get<MySqlSource>(*build_data_source("mysql", empty_host, {})).host, "localhost");
    EXPECT_EQ(std::get<MySqlSource>(*build_data_source("mysql", empty_host, {})).port, 0);
    EXPECT_EQ(std::get<PostgresSource>(*build_data_source("postgres", empty_host, {})).port, 0);
    auto mssql = std::get<SqlServerSource>(*build_data_source("mssql", empty_host, {}));
    EXPECT_EQ(mssql.host, "localhost");
    EXPECT_EQ(mssql.port, 1433);

    // Only an empty host is replaced, so two spaces remain as they are, and 70000 is carried along
    // unchanged.
    ConnectionSettings blanks{"", "  ", 70000, "u", "p", "d", ""};
    auto pg = std::get<PostgresSource>(*build_data_source("postgresql", blanks, {}));
    EXPECT_EQ(pg.host, "  ");
    EXPECT_EQ(pg.port, 70000);
    EXPECT_EQ(pg.user, "u");
    EXPECT_EQ(pg.password, "p");
    EXPECT_EQ(pg.database, "d");
}

TEST(DataSourceKinds, ListOfTypes) {
    Json expected = Json::parse(R"([
        {"type": "mysql", "name": "MySQL", "default_port": 3306},
        {"type": "mariadb", "name": "MariaDB", "default_port": 3306},
        {"type": "postgresql", "name": "PostgreSQL", "default_port": 5432},
        {"type": "sqlite", "name": "SQLite", "default_port": 0},
        {"type": "mssql", "name": "SQL Server", "default_port": 1433},
        {"type": "oracle", "name": "Oracle", "default_port": 1521},
        {"type": "duckdb", "name": "DuckDB", "default_port": 0}])");
    // Parsing and dumping the expected text removes its layout, so only content and order are
    // compared.
    EXPECT_EQ(list_database_types().dump(), expected.dump());
}

TEST(DataSourceKinds, PortsOutsideTheRangeAreRefusedBeforeConnecting) {
    // 65536 + 3306 would become the valid port 3306 if cut to 16 bits, so the check has to come
    // before any narrowing.
    for (std::int64_t port : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{65536},
                              std::int64_t{70000}, std::int64_t{65536 + 3306}}) {
        NetworkTarget t{"127.0.0.1", "u", "p", "d", port};
        const DataSource sources[] = {MySqlSource{t}, PostgresSource{t}, SqlServerSource{t}};
        for (const auto& source : sources) {
            auto frame = run_query(source, "SELECT 1");
            ASSERT_FALSE(frame) << port;
            // The exact text shows that the port check answered; a connection attempt would have
            // brought a driver's error.
            EXPECT_EQ(frame.error().message,
                      "Invalid port " + std::to_string(port) + ": it must lie between 1 and 65535");
            EXPECT_FALSE(test_connection(source));
            EXPECT_FALSE(list_tables(source));
        }
    }
    EXPECT_EQ(checked_port(1), 1);
    EXPECT_EQ(checked_port(65535), 65535);
}

}  // namespace
}  // namespace tbn
