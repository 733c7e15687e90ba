/*
 * Runs SQL against SQLite files to check value conversion, error texts, the guard around the
 * configuration database, and the limits on run time and memory. SetUp builds a fresh directory
 * with two databases: config_db, which has to be refused as a data source, and data, which the
 * tests query. The query helper opens a new connection per call, while two later tests keep one
 * open to show that it still works after a stopped statement. The last test checks QueryStop
 * alone, without a database.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "datasources/data_source.h"
#include "datasources/query_stop.h"
#include "datasources/sqlite_source.h"
#include "store/db.h"

namespace tbn {
namespace {

namespace fs = std::filesystem;

class SqliteSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tbn-sqlite-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        config_db = dir / "tabulon.db";
        make_db(config_db, "CREATE TABLE secrets(x); INSERT INTO secrets VALUES ('s');");
        data = dir / "data.db";
        // Tables b and a are created out of order and v is a view, so the table list can show
        // sorting and the omission of views. Column d has numeric affinity in SQLite, but
        // '2024-01-02' is no number and is stored as text.
        make_db(data,
                "CREATE TABLE t(i INTEGER, r REAL, s TEXT, b BLOB, n, d DATE);"
                "INSERT INTO t VALUES (1, 2.5, 'x', x'00ff', NULL, '2024-01-02');"
                "CREATE TABLE b(v); CREATE TABLE a(v); CREATE VIEW v AS SELECT 1;"
                "INSERT INTO b VALUES (1), (2), (3);");
    }
    // remove_all deletes symbolic links themselves and not their targets, which matters because
    // one test links to the real configuration database.
    void TearDown() override { fs::remove_all(dir); }

    // ASSERT needs a function returning void, and a failure here only leaves make_db, not the test
    // that called it.
    static void make_db(const fs::path& path, const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    // Each call has its own connection, so a later call sees only what an earlier one left in the
    // file.
    Result<DataFrame> query(const fs::path& file, std::string_view sql,
                            std::size_t max_rows = kAllRows) {
        auto db = sqlite_open(file.string(), config_db);
        if (!db) return std::unexpected(db.error());
        return sqlite_query_rows(*db, sql, {.rows = max_rows});
    }

    fs::path dir, config_db, data;
};

TEST_F(SqliteSourceTest, CellsFollowTheStorageClass) {
    // SQLite gives a null pointer for a blob of zero bytes, so x'' has to be told from NULL by its
    // storage class and not by the pointer.
    auto frame = query(data, "SELECT i, r, s, b, n, d, x'' AS e FROM t");
    ASSERT_TRUE(frame) << frame.error().message;
    EXPECT_EQ(frame->columns, (std::vector<std::string>{"i", "r", "s", "b", "n", "d", "e"}));
    ASSERT_EQ(frame->rows.size(), 1u);
    EXPECT_EQ(frame->rows[0], (Row{Value::integer(1), Value::number(2.5), Value::string("x"),
                                   Value::bytes({0, 255}), Value::null(),
                                   Value::string("2024-01-02"), Value::bytes({})}));
}

TEST_F(SqliteSourceTest, EmptyResultKeepsItsColumns) {
    auto frame = query(data, "SELECT 1 AS a WHERE 0");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->columns, std::vector<std::string>{"a"});
    EXPECT_TRUE(frame->rows.empty());
}

TEST_F(SqliteSourceTest, OnlyTheFirstStatementRuns) {
    // The text after the first semicolon is ignored without an error, so table t is still listed.
    ASSERT_TRUE(query(data, "SELECT 1; DROP TABLE t"));
    auto tables = sqlite_list_tables(data.string(), config_db);
    ASSERT_TRUE(tables);
    EXPECT_NE(std::find(tables->begin(), tables->end(), "t"), tables->end());
}

TEST_F(SqliteSourceTest, Failures) {
    struct Case {
        const char* sql;
        std::string error;
    };
    // In the second case :a takes number 1 and ?2 asks for number 2, so two values are needed
    // while none is passed.
    const Case cases[] = {
        {"SELECT * FROM t WHERE i = ?",
         "Wrong number of parameters passed to query. Got 0, needed 1"},
        {"SELECT :a, ?2", "Wrong number of parameters passed to query. Got 0, needed 2"},
        {"SELEC 1", "near \"SELEC\": syntax error"},
        {"SELECT * FROM missing", "no such table: missing"},
    };
    for (const auto& c : cases) {
        auto frame = query(data, c.sql);
        ASSERT_FALSE(frame) << c.sql;
        EXPECT_EQ(frame.error().message, c.error);
    }
}

TEST_F(SqliteSourceTest, ChangesRunAndGiveAnEmptyFrame) {
    auto frame = query(data, "DELETE FROM b");
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->columns.empty());
    EXPECT_TRUE(frame->rows.empty());
    // A new connection finds the table empty, so the DELETE was committed.
    EXPECT_EQ(query(data, "SELECT count(*) FROM b")->rows[0][0], Value::integer(0));
}

TEST_F(SqliteSourceTest, RowCapStopsReading) {
    auto frame = query(data, "SELECT v FROM b ORDER BY v", 2);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->rows.size(), 2u);
    EXPECT_EQ(frame->rows[1][0], Value::integer(2));
    auto none = query(data, "SELECT v FROM b", 0);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->columns, std::vector<std::string>{"v"});
    EXPECT_TRUE(none->rows.empty());
}

TEST_F(SqliteSourceTest, InvalidUtf8IsReplaced) {
    // The invalid byte FF is replaced in the column name as well as in the cell, where 61 FF
    // becomes a followed by EF BF BD.
    auto frame = query(data, "SELECT CAST(x'61ff' AS TEXT) AS \"n\xff\"");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->columns[0], "n\xEF\xBF\xBD");
    EXPECT_EQ(frame->rows[0][0], Value::string("a\xEF\xBF\xBD"));
}

TEST_F(SqliteSourceTest, MissingFileFailsEverywhereAndIsNotCreated) {
    fs::path missing = dir / "missing.db";
    SqliteSource source{missing.string(), config_db};
    auto frame = run_query(source, "SELECT 1");
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().message, "unable to open database file: " + missing.string());
    EXPECT_FALSE(test_connection(source));
    EXPECT_FALSE(list_tables(source));
    // SQLite's plain open creates a missing file, so this check comes last, after query,
    // connection test and table list have each tried to open it.
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(SqliteSourceTest, NotADatabase) {
    fs::path junk = dir / "junk.db";
    // The temporary stream closes at the end of this statement, so the bytes are written before
    // SQLite opens the file. SQLite reads the header only on first use, so a connection test has
    // to read from the database and not just open it.
    std::ofstream(junk) << std::string(4096, 'j');
    EXPECT_FALSE(sqlite_test(junk.string(), config_db));
    auto tables = sqlite_list_tables(junk.string(), config_db);
    ASSERT_FALSE(tables);
    EXPECT_EQ(tables.error().message, "file is not a database");
}

TEST_F(SqliteSourceTest, TestAndTablesThroughDispatch) {
    SqliteSource source{data.string(), config_db};
    EXPECT_TRUE(test_connection(source));
    auto tables = list_tables(source);
    ASSERT_TRUE(tables);
    EXPECT_EQ(*tables, (std::vector<std::string>{"a", "b", "t"}));
    auto frame = run_query(source, "SELECT count(*) AS n FROM b");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->rows[0][0], Value::integer(3));
}

TEST_F(SqliteSourceTest, ConfigDatabaseIsRefusedInEverySpelling) {
    fs::create_directory(dir / "sub");
    fs::create_symlink(config_db, dir / "link.db");
    fs::create_symlink(dir / "tabulon.db-wal", dir / "wal-link");  // dangling until WAL exists
    // A hard link has its own name and nothing to resolve, so comparing resolved paths cannot
    // catch it; the identity of the file has to be compared.
    fs::create_hard_link(config_db, dir / "hard.db");
    fs::create_directory_symlink(dir, dir / "dirlink");
    fs::current_path(dir / "sub");
    const std::string d = dir.string();
    // The -wal, -shm and -journal files are refused even while they do not exist, since SQLite
    // keeps database content or state in them. For the URI forms the path must be decoded before
    // it is compared: %74 is t, and the scheme may be in capitals.
    const std::string refused[] = {
        config_db.string(),
        d + "/./tabulon.db",
        d + "/sub/../tabulon.db",
        "../tabulon.db",
        d + "//tabulon.db",
        d + "/link.db",
        d + "/hard.db",
        d + "/dirlink/tabulon.db",
        d + "/tabulon.db-wal",
        d + "/tabulon.db-shm",
        d + "/tabulon.db-journal",
        d + "/wal-link",
        "file:" + d + "/tabulon.db",
        "file:" + d + "/tabulon.db?mode=ro",
        "file://localhost" + d + "/tabulon.db",
        "FILE:" + d + "/%74abulon.db",
        "file:../tabulon.db",
    };
    for (const auto& path : refused) {
        EXPECT_TRUE(refuses_config_db(path, config_db)) << path;
        auto db = sqlite_open(path, config_db);
        ASSERT_FALSE(db) << path;
        EXPECT_EQ(db.error().message, kConfigDbRefused);
    }
    // tabulon.db.bak shares the beginning of the name but is another file, so matching by prefix
    // would refuse too much.
    const std::string allowed[] = {data.string(), d + "/tabulon.db.bak", ":memory:", "",
                                   "file:" + d + "/data.db?mode=ro"};
    for (const auto& path : allowed) EXPECT_FALSE(refuses_config_db(path, config_db)) << path;
    // The working directory belongs to the process, so it must leave dir before TearDown deletes
    // it.
    fs::current_path(fs::temp_directory_path());
}

TEST_F(SqliteSourceTest, AttachOfConfigDatabaseIsDenied) {
    const std::string d = dir.string();
    // "not authorized" is SQLite's own text for an action that an authorizer callback denies.
    const std::string refused[] = {
        "ATTACH '" + config_db.string() + "' AS c",
        "ATTACH 'file:" + d + "/tabulon.db?mode=ro' AS c", "ATTACH '" + d + "/./tabulon.db' AS c",
        "ATTACH '" + d + "/tabu' || 'lon.db' AS c",  // not checkable: refused
    };
    for (const auto& sql : refused) {
        auto frame = query(data, sql);
        ASSERT_FALSE(frame) << sql;
        EXPECT_EQ(frame.error().message, "not authorized") << sql;
    }
    fs::path other = dir / "other.db";
    make_db(other, "CREATE TABLE o(v)");
    EXPECT_TRUE(query(data, "ATTACH '" + other.string() + "' AS o")) << "other files attach";
}

TEST_F(SqliteSourceTest, DispatchGuardsTheRealConfigDatabase) {
    // The link may dangle if that database has not been created yet; it must be refused all the
    // same.
    fs::create_symlink(store::data_dirs().db, dir / "real-config-link");
    SqliteSource source{(dir / "real-config-link").string(), store::data_dirs().db};
    auto frame = run_query(source, "SELECT 1");
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().message, kConfigDbRefused);
    auto tables = list_tables(source);
    ASSERT_FALSE(tables);
    EXPECT_EQ(tables.error().message, kConfigDbRefused);
    EXPECT_FALSE(test_connection(source));
    auto checked = check_data_source(source);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, kConfigDbRefused);
    EXPECT_TRUE(check_data_source(SqliteSource{data.string(), store::data_dirs().db}));
    EXPECT_TRUE(check_data_source(MySqlSource{{"h", "", "", "", 1}}));
}

// Values past the length bound fail inside SQLite instead of growing this process's heap.
TEST_F(SqliteSourceTest, ValuesPastTheLengthBoundAreRefused) {
    struct Case {
        std::string sql;
        bool refused;
    };
    const std::string limit = std::to_string(kSqliteValueLimit);
    // The bound is inclusive: a value of exactly the limit passes and one byte more fails. hex
    // doubles the length, so limit / 2 + 1 bytes give at least one character too many, whether the
    // limit is even or odd. In the last case parts of 2 MiB add up to 40 MiB plus 19 commas.
    const Case cases[] = {
        {"SELECT length(randomblob(" + limit + "))", false},
        {"SELECT length(randomblob(" + limit + " + 1))", true},
        {"SELECT length(upper(hex(randomblob(250000000))))", true},
        {"SELECT length(hex(randomblob(" + std::to_string(kSqliteValueLimit / 2 + 1) + ")))", true},
        {"SELECT length(zeroblob(" + limit + " + 1))", true},
        // 20 values of 2 MiB each, joined.
        {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 20) "
         "SELECT length(group_concat(hex(randomblob(1048576)))) FROM c",
         true},
    };
    for (const auto& c : cases) {
        auto frame = query(data, c.sql);
        if (!c.refused) {
            ASSERT_TRUE(frame) << c.sql << ": " << frame.error().message;
            EXPECT_EQ(frame->rows.at(0).at(0), Value::integer(kSqliteValueLimit)) << c.sql;
            continue;
        }
        ASSERT_FALSE(frame) << c.sql;
        EXPECT_EQ(frame.error().message, kSqliteValueRefused) << c.sql;
    }
}

// count(*) gives no row until the recursion ends, so a row cap could not stop this; it has to be
// interrupted.
constexpr std::string_view kEndless =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

// A statement is stopped from another thread whatever it is doing: computing, or waiting for a
// lock another connection holds.
TEST_F(SqliteSourceTest, AStopEndsTheStatementSoon) {
    struct Case {
        const char* what;
        std::string_view sql;
        bool lock_held;
    };
    const Case cases[] = {{"endless recursion", kEndless, false},
                          {"waiting for a lock", "SELECT count(*) FROM b", true}};
    for (const auto& c : cases) {
        sqlite3* holder = nullptr;
        ASSERT_EQ(sqlite3_open(data.c_str(), &holder), SQLITE_OK);
        // An exclusive transaction keeps the other connection from reading, so the second query
        // sits in its busy wait.
        if (c.lock_held)
            ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
                      SQLITE_OK);
        QueryStop stop;
        auto db = sqlite_open(data.string(), config_db);
        ASSERT_TRUE(db) << db.error().message;
        std::promise<Result<DataFrame>> sent;
        auto result = sent.get_future();
        std::thread runner([&] { sent.set_value(sqlite_query_rows(*db, c.sql, {}, &stop)); });
        // A timeout here proves that the statement is still running when it gets stopped. The
        // checks up to join are EXPECT and not ASSERT: leaving the test earlier would destroy a
        // joinable thread, which ends the process.
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
            << c.what;
        const auto stopped_at = std::chrono::steady_clock::now();
        stop.stop();
        // Well inside the lock's own busy wait of 5 s.
        EXPECT_EQ(result.wait_for(std::chrono::seconds(2)), std::future_status::ready) << c.what;
        runner.join();
        EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(2));
        auto frame = result.get();
        ASSERT_FALSE(frame) << c.what;
        EXPECT_NE(frame.error().message, "") << c.what;
        sqlite3_close(holder);
    }
}

TEST_F(SqliteSourceTest, AStopBeforeTheStartRunsNothingAndTheConnectionServesOn) {
    QueryStop stop;
    // The stop is remembered, so a statement started afterwards must still end; otherwise the
    // endless query would hang the test.
    stop.stop();
    auto db = sqlite_open(data.string(), config_db);
    ASSERT_TRUE(db);
    auto stopped = sqlite_query_rows(*db, kEndless, {}, &stop);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, "interrupted");
    // The handlers of the stopped statement are gone: the next one runs to its end.
    auto next = sqlite_query_rows(*db, "SELECT count(*) FROM b");
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(next->rows.at(0).at(0), Value::integer(3));
}

// SQLite's heap past the statement bound, here held by this test, stops a data-source statement.
TEST_F(SqliteSourceTest, AStatementStopsOnceSqliteHoldsTooMuchHeap) {
    auto db = sqlite_open(data.string(), config_db);
    ASSERT_TRUE(db);
    // Memory from sqlite3_malloc64 counts towards SQLite's process-wide total, so holding the full
    // bound puts the next statement over it without a huge query. It is taken after the connection
    // is open and freed before the result is asserted, so a failure cannot leave later tests short
    // of heap.
    void* held = sqlite3_malloc64(static_cast<sqlite3_uint64>(kSqliteQueryHeap));
    ASSERT_NE(held, nullptr);
    auto frame = sqlite_query_rows(*db, kEndless);
    sqlite3_free(held);
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().message, kSqliteHeapRefused);
    auto after = sqlite_query_rows(*db, "SELECT count(*) FROM b");
    ASSERT_TRUE(after) << after.error().message;
}

TEST(QueryStopHook, TheCancellerRunsOnceWhileRegistered) {
    struct Case {
        const char* what;
        bool stop_before, stop_during, stop_after;
        int runs;
    };
    // A stop made earlier runs the canceller at registration, so the count is 1. A second stop
    // adds nothing. Once the inner block ends the registration is gone, so a later stop gives 0
    // runs but still sets stopped().
    const Case cases[] = {{"never stopped", false, false, false, 0},
                          {"stopped before", true, false, false, 1},
                          {"stopped during, twice", false, true, false, 1},
                          {"stopped after", false, false, true, 0}};
    for (const auto& c : cases) {
        QueryStop stop;
        int runs = 0;
        if (c.stop_before) stop.stop();
        {
            QueryStop::Registration registered(&stop, [&runs] { ++runs; });
            if (c.stop_during) {
                stop.stop();
                stop.stop();
            }
        }
        if (c.stop_after) stop.stop();
        EXPECT_EQ(runs, c.runs) << c.what;
        EXPECT_EQ(stop.stopped(), c.stop_before || c.stop_during || c.stop_after) << c.what;
    }
    // A null stop is accepted, and the function given with it is not called.
    QueryStop::Registration none(nullptr, [] { FAIL() << "no stop, no call"; });
}

}  // namespace
}  // namespace tbn
