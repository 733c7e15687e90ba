/*
 * Checks the MySQL source in two layers. The first tests convert single cells and options without
 * a server; the MySqlLive tests run real statements against a MariaDB server and are skipped when
 * no port for one is given. Between them they cover typed cells, several statements in one call,
 * row and byte limits, and the errors that reach the caller.
 */
#include <gtest/gtest.h>
#include <mysql.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "datasources/data_source.h"
#include "datasources/mysql_source.h"

namespace tbn {
namespace {

using namespace std::string_view_literals;

TEST(MySqlCells, TypedByTheColumn) {
    struct Case {
        int type;
        unsigned decimals;
        std::string_view text;
        Value value;
        // False unless a case sets it, so only the binary columns at the end of the table need to
        // name it.
        bool binary = false;
    };
    // Numbers stay numbers only while they fit: a NEWDECIMAL with 0 decimals is read as an
    // integer, or kept as text when it has too many digits, and with 2 decimals it becomes a
    // double. BIT cells are big-endian bytes, so 01 02 gives 1 * 256 + 2 = 258. Fractions of a
    // second are dropped, and in text a byte that is not UTF-8 becomes the replacement character
    // EF BF BD. The sv suffix keeps zero bytes inside a literal, where a plain one would end at
    // the first.
    const Case cases[] = {
        {MYSQL_TYPE_LONG, 0, "42", Value::integer(42)},
        {MYSQL_TYPE_LONGLONG, 0, "-9223372036854775808",
         Value::integer(std::numeric_limits<std::int64_t>::min())},
        // Unsigned values above the signed range keep their digits.
        {MYSQL_TYPE_LONGLONG, 0, "18446744073709551615", Value::string("18446744073709551615")},
        {MYSQL_TYPE_LONGLONG, 0, "9223372036854775808", Value::string("9223372036854775808")},
        {MYSQL_TYPE_LONGLONG, 0, "9223372036854775807",
         Value::integer(std::numeric_limits<std::int64_t>::max())},
        {MYSQL_TYPE_TINY, 0, "-1", Value::integer(-1)},
        {MYSQL_TYPE_YEAR, 0, "2024", Value::integer(2024)},
        {MYSQL_TYPE_NEWDECIMAL, 2, "123.45", Value::number(123.45)},
        {MYSQL_TYPE_NEWDECIMAL, 0, "12345678901234567890", Value::string("12345678901234567890")},
        {MYSQL_TYPE_NEWDECIMAL, 0, "-99999999999999999999", Value::string("-99999999999999999999")},
        {MYSQL_TYPE_NEWDECIMAL, 0, "-7", Value::integer(-7)},
        {MYSQL_TYPE_FLOAT, 31, "0.1", Value::number(0.1)},
        {MYSQL_TYPE_DOUBLE, 31, "-2.5e-7", Value::number(-2.5e-7)},
        {MYSQL_TYPE_VAR_STRING, 0, "a", Value::string("a")},
        {MYSQL_TYPE_VAR_STRING, 0, "42", Value::string("42")},
        {MYSQL_TYPE_BLOB, 0, "a\xff", Value::string("a\xEF\xBF\xBD")},
        {MYSQL_TYPE_DATE, 0, "2024-01-02", Value::date("2024-01-02")},
        {MYSQL_TYPE_NEWDATE, 0, "2021-01-01", Value::date("2021-01-01")},
        {MYSQL_TYPE_DATE, 0, "0000-00-00", Value::date("0000-00-00")},
        // Midnight is a time like any other: the column decides, never the value.
        {MYSQL_TYPE_DATETIME, 0, "2024-01-02 00:00:00", Value::date_time("2024-01-02 00:00:00")},
        {MYSQL_TYPE_DATETIME, 6, "2021-01-01 00:00:00.000000",
         Value::date_time("2021-01-01 00:00:00")},
        {MYSQL_TYPE_DATETIME2, 0, "2021-01-01 00:00:00", Value::date_time("2021-01-01 00:00:00")},
        {MYSQL_TYPE_DATETIME, 3, "2024-01-02 03:04:05.250",
         Value::date_time("2024-01-02 03:04:05")},
        {MYSQL_TYPE_DATETIME, 0, "2021-01-02 10:00:00", Value::date_time("2021-01-02 10:00:00")},
        {MYSQL_TYPE_TIMESTAMP, 0, "2021-01-02 00:00:00", Value::date_time("2021-01-02 00:00:00")},
        {MYSQL_TYPE_TIMESTAMP2, 0, "2021-01-02 23:59:59", Value::date_time("2021-01-02 23:59:59")},
        {MYSQL_TYPE_TIMESTAMP, 0, "0000-00-00 00:00:00", Value::date_time("0000-00-00 00:00:00")},
        {MYSQL_TYPE_DATETIME, 0, "not a date", Value::string("not a date")},
        {MYSQL_TYPE_TIME, 0, "00:00:00", Value::string("00:00:00")},
        {MYSQL_TYPE_TIME, 0, "-26:03:04", Value::string("-26:03:04")},
        {MYSQL_TYPE_TIME, 6, "838:59:59.000000", Value::string("838:59:59")},
        {MYSQL_TYPE_TIME, 0, "01:02:03", Value::string("01:02:03")},
        {MYSQL_TYPE_BIT, 0, "\x01\x02", Value::integer(258)},
        {MYSQL_TYPE_BIT, 0, "\xff\xff\xff\xff\xff\xff\xff\xff",
         Value::string("18446744073709551615")},
        // Binary strings are bytes, every one kept; text columns of the same types are text.
        {MYSQL_TYPE_BLOB, 0, "\x01\x00\xff"sv, Value::bytes({1, 0, 255}), true},
        {MYSQL_TYPE_STRING, 0, "\x00\xff"sv, Value::bytes({0, 255}), true},
        {MYSQL_TYPE_VAR_STRING, 0, ""sv, Value::bytes({}), true},
        {MYSQL_TYPE_LONG_BLOB, 0, "a\xff"sv, Value::string("a\xEF\xBF\xBD")},
    };
    for (const auto& c : cases) {
        MySqlColumn column{c.type, c.decimals, c.binary};
        // The length travels with the pointer, since a cell may hold zero bytes and can't be
        // measured by its end.
        EXPECT_EQ(mysql_value_to_value(column, c.text.data(), c.text.size()), c.value) << c.text;
    }
    // A null pointer is SQL NULL whatever the column's type, binary ones included. A valid pointer
    // with length 0 is an empty string, and the two must not be confused.
    EXPECT_EQ(mysql_value_to_value({MYSQL_TYPE_LONG, 0}, nullptr, 0), Value::null());
    EXPECT_EQ(mysql_value_to_value({MYSQL_TYPE_BLOB, 0, true}, nullptr, 0), Value::null());
    EXPECT_EQ(mysql_value_to_value({MYSQL_TYPE_VAR_STRING, 0}, "", 0), Value::string(""));
}

TEST(MySqlOptionsTest, PortsAndTimeout) {
    auto opts = mysql_opts(MySqlSource{{"h", "u", "", "", 3306}});
    ASSERT_TRUE(opts);
    EXPECT_EQ(opts->port, 3306);
    EXPECT_EQ(opts->connect_timeout_seconds, 5u);
    // Cut to 16 bits, 68842 would be 3306 and connect to a port nobody asked for.
    EXPECT_FALSE(mysql_opts(MySqlSource{{"h", "u", "", "", 65536 + 3306}}))
        << "never cut to 16 bits";
}

// Runs its tests against the server whose port stands in the environment. Skipping in SetUp also
// keeps the test body from running, so a machine without a server reports skips and not failures.
class MySqlLive : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* port = std::getenv("TBN_TEST_MARIADB_PORT");
        if (!port)
            GTEST_SKIP() << "TBN_TEST_MARIADB_PORT is not set (scripts/test starts a server)";
        mysql_init_library();
        source =
            MySqlSource{{"127.0.0.1", "tbn_test", "tbn_test_pw", "tbn_test", std::atoll(port)}};
    }
    // For statements that are expected to succeed. A failure is recorded with the SQL and the
    // server's message, but the test goes on with an empty frame, so callers check the row count
    // before they index into rows.
    DataFrame must_query(std::string_view sql, std::size_t max_rows = kAllRows) {
        auto frame = mysql_query(source, sql, {.rows = max_rows});
        // The message is asked for only on failure, because a successful result has no error to
        // read.
        EXPECT_TRUE(frame) << sql << ": " << (frame ? "" : frame.error().message);
        return frame ? *frame : DataFrame{};
    }
    MySqlSource source;
};

TEST_F(MySqlLive, ColumnTypesArriveTyped) {
    // Both statements go out in one call. OR REPLACE lets the test run again on a server that
    // still holds the table.
    must_query(
        "CREATE OR REPLACE TABLE typed (i INT, u BIGINT UNSIGNED, d DECIMAL(10,2), f FLOAT, "
        "v VARCHAR(10), vb VARBINARY(10), dt DATETIME(3), da DATE, tm TIME, n INT);"
        "INSERT INTO typed VALUES (42, 18446744073709551615, 123.45, 0.5, 'a', x'61ff', "
        "'2024-01-02 03:04:05.250', '2024-01-02', '-1 2:03:04', NULL)");
    DataFrame f = must_query("SELECT * FROM typed");
    EXPECT_EQ(f.columns,
              (std::vector<std::string>{"i", "u", "d", "f", "v", "vb", "dt", "da", "tm", "n"}));
    ASSERT_EQ(f.rows.size(), 1u);
    // The unsigned maximum doesn't fit a signed integer and arrives as digits. The time of minus
    // one day and 2:03:04 arrives as hours, 24 + 2 = 26, hence -26:03:04. The VARBINARY keeps its
    // byte 0xff, which a text column would have replaced.
    EXPECT_EQ(f.rows[0],
              (Row{Value::integer(42), Value::string("18446744073709551615"), Value::number(123.45),
                   Value::number(0.5), Value::string("a"), Value::bytes({'a', 0xff}),
                   Value::date_time("2024-01-02 03:04:05"), Value::date("2024-01-02"),
                   Value::string("-26:03:04"), Value::null()}));
}

TEST_F(MySqlLive, MidnightStaysADateTime) {
    // The rows pair midnight with ten o'clock in the same columns. Both must come back as
    // date_time, and only the DATE column as date, so that a column's type doesn't change with its
    // values.
    must_query(
        "CREATE OR REPLACE TABLE stamps (dt DATETIME, ts TIMESTAMP NULL, da DATE);"
        "INSERT INTO stamps VALUES ('2021-01-01 00:00:00', '2021-01-02 00:00:00', '2021-01-01'),"
        "('2021-01-01 10:00:00', '2021-01-02 10:00:00', '2021-01-02')");
    DataFrame f = must_query("SELECT dt, ts, da FROM stamps ORDER BY dt");
    EXPECT_EQ(f.rows, (std::vector<Row>{
                          {Value::date_time("2021-01-01 00:00:00"),
                           Value::date_time("2021-01-02 00:00:00"), Value::date("2021-01-01")},
                          {Value::date_time("2021-01-01 10:00:00"),
                           Value::date_time("2021-01-02 10:00:00"), Value::date("2021-01-02")}}));
}

TEST_F(MySqlLive, EmptyResultKeepsColumns) {
    // The condition is never true, so the column names can come only from the result's description
    // and not from a row.
    DataFrame f = must_query("SELECT 1 AS a, 'x' AS b FROM DUAL WHERE 1 = 0");
    EXPECT_EQ(f.columns, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(f.rows.empty());
}

TEST_F(MySqlLive, SeveralStatements) {
    // The first result that has columns is the answer, so the second SELECT is ignored.
    DataFrame first = must_query("SELECT 1 AS a; SELECT 2 AS b, 3 AS c");
    EXPECT_EQ(first.columns, std::vector<std::string>{"a"});
    EXPECT_EQ(first.rows, std::vector<Row>{Row{Value::integer(1)}});
    // SET yields no columns and is passed over. The 6 also shows that both statements ran in one
    // session, since @x belongs to the connection.
    DataFrame after_set = must_query("SET @x = 5; SELECT @x + 1 AS x");
    EXPECT_EQ(after_set.columns, std::vector<std::string>{"x"});
    EXPECT_EQ(after_set.rows, std::vector<Row>{Row{Value::integer(6)}});
    // DO returns no result set; that is a success with an empty frame, not an error.
    DataFrame update = must_query("DO 1");
    EXPECT_TRUE(update.columns.empty());
}

TEST_F(MySqlLive, RowCapStopsEarly) {
    auto start = std::chrono::steady_clock::now();
    // seq_1_to_50000000 is a virtual table of MariaDB's sequence engine, so no data has to be
    // prepared. The time limit is there to catch a reader that takes in all 50 million rows before
    // it stops at 10.
    DataFrame f = must_query("SELECT seq FROM seq_1_to_50000000", 10);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_EQ(f.rows.size(), 10u);
    EXPECT_EQ(f.rows[9][0], Value::integer(10));
    // A cap of 0 still describes the result: the columns arrive without any row.
    DataFrame none = must_query("SELECT seq FROM seq_1_to_5", 0);
    EXPECT_EQ(none.columns, std::vector<std::string>{"seq"});
    EXPECT_TRUE(none.rows.empty());
}

TEST_F(MySqlLive, ErrorsArePassedThrough) {
    struct Case {
        std::string sql, error;
    };
    // The message carries the error number, the SQLSTATE in brackets and the server's own text, so
    // a user sees the cause unchanged.
    const Case cases[] = {
        {"SELECT * FROM missing_table",
         "ERROR 1146 (42S02): Table 'tbn_test.missing_table' doesn't exist"},
        {"SELEC 1",
         "ERROR 1064 (42000): You have an error in your SQL syntax; check the manual that "
         "corresponds to your MariaDB server version for the right syntax to use near "
         "'SELEC 1' at line 1"},
    };
    for (const auto& c : cases) {
        auto frame = mysql_query(source, c.sql);
        ASSERT_FALSE(frame) << c.sql;
        EXPECT_EQ(frame.error().message, c.error);
    }
}

TEST_F(MySqlLive, ConnectionTestAndTables) {
    EXPECT_TRUE(test_connection(source));
    MySqlSource localhost = source;
    localhost.host = "localhost";  // TCP, not the Unix socket
    // The client library by itself takes the name localhost as a request for the socket and would
    // then disregard the port, so this succeeds only if TCP is asked for.
    EXPECT_TRUE(mysql_test(localhost));
    MySqlSource wrong = source;
    wrong.password = "nope";
    EXPECT_FALSE(test_connection(wrong));
    auto refused = mysql_query(wrong, "SELECT 1");
    ASSERT_FALSE(refused);
    // Only the start is compared, because the server goes on with the client's host, which depends
    // on the machine.
    EXPECT_EQ(
        refused.error().message.rfind("ERROR 1045 (28000): Access denied for user 'tbn_test'", 0),
        0u)
        << refused.error().message;

    // Creates a table and a view, as the listing must contain both kinds.
    must_query(
        "CREATE OR REPLACE TABLE listed_a (v INT); CREATE OR REPLACE VIEW listed_v AS SELECT 1 AS "
        "v");
    auto tables = list_tables(source);
    ASSERT_TRUE(tables) << tables.error().message;
    // The database is shared with the other tests and may hold more tables, so the names are
    // searched for and the whole list is not compared.
    EXPECT_NE(std::find(tables->begin(), tables->end(), "listed_a"), tables->end());
    EXPECT_NE(std::find(tables->begin(), tables->end(), "listed_v"), tables->end());

    MySqlSource no_db = source;
    // With no database named, the connection succeeds but has none selected, and the server's
    // error for that must come through in place of an empty list.
    no_db.database = "";
    auto none = mysql_list_tables(no_db);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "ERROR 1046 (3D000): No database selected");
}

TEST_F(MySqlLive, ClosedPortFailsQuickly) {
    MySqlSource closed = source;
    // Port 1 is within the valid range, so it passes the port check and reaches a real connection
    // attempt.
    closed.port = 1;
    auto start = std::chrono::steady_clock::now();
    auto frame = mysql_query(closed, "SELECT 1");
    ASSERT_FALSE(frame);
    EXPECT_NE(frame.error().message.find("Can't connect"), std::string::npos)
        << frame.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(mysql_test(closed));
}

// The client refuses a row whose packet passes the budget, and says so as it says for a lost
// connection: the first is the budget's failure, the second stays a lost connection.
TEST_F(MySqlLive, ARowPastThePacketBoundIsNoLostConnection) {
    // One row of 1.5 million characters is larger than the whole budget, so the client's packet
    // limit strikes before any row can be counted.
    auto wide = mysql_query(source, "SELECT REPEAT('x', 1500000) AS t", {.bytes = kMegabyte});
    ASSERT_FALSE(wide);
    EXPECT_EQ(wide.error().kind, ErrorKind::TooLarge);
    // Taken from ResultBudget itself, so both ways of passing the budget must read the same.
    EXPECT_EQ(wide.error().message, ResultBudget(kMegabyte).exceeded().message);

    // Rows arrive, then the statement waits; its connection is killed from another meanwhile.
    std::promise<Result<DataFrame>> sent;
    auto result = sent.get_future();
    std::thread runner([&] {
        // Rows 1 to 20000 meet the first condition; row 20001 fails it and so runs SLEEP(60). The
        // rows before it come to about 2 MB, enough for the client to be reading already. The SQL
        // comment marks the statement for the search below, and puts the words of the error into
        // the query itself.
        sent.set_value(mysql_query(source,
                                   "SELECT seq, REPEAT('x', 100) AS t /* lost connection */ "
                                   "FROM seq_1_to_20001 WHERE seq <= 20000 OR SLEEP(60)"));
    });
    std::string id;
    // Polls until the statement is found asleep, or until it has ended by itself, so a query that
    // fails early can't keep this loop running.
    while (id.empty() && result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        // The search text contains the same marker, so without the last condition it could find
        // its own connection.
        auto listed = mysql_query(source,
                                  "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                                  "'%lost connection%' AND STATE = 'User sleep' AND "
                                  "ID <> CONNECTION_ID()");
        if (listed && !listed->rows.empty()) id = value_to_text(listed->rows[0][0]);
    }
    if (!id.empty()) EXPECT_TRUE(mysql_query(source, "KILL CONNECTION " + id));
    // The result is fetched and the thread joined before the ASSERT lines: an ASSERT returns from
    // the test, and destroying a thread that is still joinable ends the whole process.
    auto lost = result.get();
    runner.join();
    ASSERT_FALSE(id.empty()) << "the statement ended before it could be killed";
    ASSERT_FALSE(lost);
    // No byte limit was passed, and the loss was real, so it must not be reported as TooLarge.
    EXPECT_EQ(lost.error().kind, ErrorKind::Failure);
    EXPECT_EQ(lost.error().message, "Lost connection to server during query");
}

}  // namespace
}  // namespace tbn
