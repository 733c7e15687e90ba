/*
 * Checks how PostgreSQL cells, connection settings and whole results become the program's own
 * values, text and frames. The first two tests call the converters directly and need no server.
 * The PostgresLive tests take a port from the environment in SetUp, are skipped without one, and
 * send real SQL through postgres_query, often by way of must_query. They share one server, and the
 * tables created there are not dropped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "datasources/data_source.h"
#include "datasources/postgres_source.h"

namespace tbn {
namespace {

constexpr unsigned kBool = 16, kBytea = 17, kInt8 = 20, kInt4 = 23, kText = 25, kFloat8 = 701,
                   kDate = 1082, kTime = 1083, kTimestamp = 1114, kTimestampTz = 1184,
                   kNumeric = 1700;

TEST(PostgresCells, TypedByTheColumnType) {
    struct Case {
        unsigned oid;
        const char* text;
        Value value;
    };
    // The type decides, not the text: "42" is an integer under int4 and a string under text. A
    // numeric without point or exponent becomes an integer if it fits 64 bits: 9223372036854775807
    // is the largest that does, while -9223372036854775809 is one below the smallest and keeps its
    // digits as a string. The byte FF is invalid in UTF-8 and turns into the three bytes EF BF BD.
    const Case cases[] = {
        {kInt4, "42", Value::integer(42)},
        {kInt8, "-7", Value::integer(-7)},
        // An integer too wide for 64 bits keeps its digits.
        {kNumeric, "99999999999999999999", Value::string("99999999999999999999")},
        {kNumeric, "-9223372036854775809", Value::string("-9223372036854775809")},
        {kNumeric, "9223372036854775807", Value::integer(9223372036854775807)},
        {kNumeric, "1.50", Value::number(1.5)},
        {kNumeric, "-2.5e3", Value::number(-2500)},
        {kNumeric, "12", Value::integer(12)},
        {kFloat8, "1e+20", Value::number(1e20)},
        {kFloat8, "-Infinity", Value::number(-std::numeric_limits<double>::infinity())},
        {kBool, "t", Value::boolean(true)},
        {kBool, "f", Value::boolean(false)},
        {kDate, "2024-01-02", Value::date("2024-01-02")},
        {kDate, "infinity", Value::string("infinity")},
        {kTimestamp, "2024-01-02T03:04:05", Value::date_time("2024-01-02 03:04:05")},
        {kTimestampTz, "2024-01-02 03:04:05.5+08", Value::date_time("2024-01-02 03:04:05.5+08")},
        {kTime, "03:04:05", Value::string("03:04:05")},
        {kText, "42", Value::string("42")},
        {kText, "2024-01-02", Value::string("2024-01-02")},
        {kText, "", Value::string("")},
        {kText, "a\xff", Value::string("a\xEF\xBF\xBD")},
        {kBytea, "\\x00ff", Value::bytes({0, 255})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(postgres_cell_to_value(c.oid, c.text, std::strlen(c.text)), c.value)
            << c.oid << " " << c.text;
    // A null pointer is SQL NULL, unlike the empty text above, which stays an empty string.
    EXPECT_EQ(postgres_cell_to_value(kInt4, nullptr, 0), Value::null());
    // NaN compares unequal to itself, so it is checked by kind and isnan and not in the table.
    Value nan = postgres_cell_to_value(kFloat8, "NaN", 3);
    ASSERT_EQ(nan.kind(), ValueKind::Float);
    EXPECT_TRUE(std::isnan(nan.as_float()));
}

TEST(PostgresConnectionText, QuotesEveryValue) {
    // The password a b'c\d must come out with a backslash before the inner quote and another
    // before the backslash itself, while the outer quotes hold the blank together. An empty
    // database is still written, as ''.
    auto text = postgres_connection_text(PostgresSource{{"h", "u s", "a b'c\\d", "", 5432}});
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "host='h' port=5432 user='u s' password='a b\\'c\\\\d' dbname='' connect_timeout=5 "
              "sslmode=disable gssencmode=disable client_encoding=UTF8");
    EXPECT_FALSE(postgres_connection_text(PostgresSource{{"h", "u", "", "", 0}}));
}

class PostgresLive : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* port = std::getenv("TBN_TEST_PG_PORT");
        if (!port) GTEST_SKIP() << "TBN_TEST_PG_PORT is not set (scripts/test starts a server)";
        source =
            PostgresSource{{"127.0.0.1", "tbn_test", "tbn_test_pw", "tbn_test", std::atoll(port)}};
    }
    // A failed query is recorded but does not end the test, because ASSERT macros need a function
    // returning void. The caller then gets an empty frame, so check the row count with ASSERT
    // before indexing.
    DataFrame must_query(std::string_view sql, std::size_t max_rows = kAllRows) {
        auto frame = postgres_query(source, sql, {.rows = max_rows});
        EXPECT_TRUE(frame) << sql << ": " << (frame ? "" : frame.error().message);
        return frame ? *frame : DataFrame{};
    }
    PostgresSource source;
};

TEST_F(PostgresLive, ColumnTypesDecideTheValues) {
    DataFrame f = must_query(
        "SELECT 42 AS i, 9223372036854775807::int8 AS big, 1.50::numeric AS n, 0.5::float8 AS f, "
        "'42'::text AS t, true AS b, DATE '2024-01-02' AS d, "
        "TIMESTAMP '2024-01-02 03:04:05.25' AS ts, TIME '03:04:05' AS tm, "
        "'\\x00ff'::bytea AS by, NULL::int AS nul");
    EXPECT_EQ(f.columns, (std::vector<std::string>{"i", "big", "n", "f", "t", "b", "d", "ts", "tm",
                                                   "by", "nul"}));
    ASSERT_EQ(f.rows.size(), 1u);
    EXPECT_EQ(f.rows[0],
              (Row{Value::integer(42), Value::integer(9223372036854775807), Value::number(1.5),
                   Value::number(0.5), Value::string("42"), Value::boolean(true),
                   Value::date("2024-01-02"), Value::date_time("2024-01-02 03:04:05.25"),
                   Value::string("03:04:05"), Value::bytes({0, 255}), Value::null()}));
}

TEST_F(PostgresLive, DatesStayIsoWhateverTheServersDateStyle) {
    // libpq reads PGOPTIONS when it connects, so it must be set before the query; German style
    // would print 02.01.2024. The variable belongs to the whole process and is removed before the
    // first ASSERT, which could leave the test and pass the setting on to later connections.
    setenv("PGOPTIONS", "-c DateStyle=German", 1);  // as a server's own setting would
    auto frame = postgres_query(
        source, "SELECT DATE '2024-01-02' AS d, TIMESTAMP '2024-01-02 03:04:05' AS t");
    unsetenv("PGOPTIONS");
    ASSERT_TRUE(frame) << frame.error().message;
    EXPECT_EQ(frame->rows[0],
              (Row{Value::date("2024-01-02"), Value::date_time("2024-01-02 03:04:05")}));
}

TEST_F(PostgresLive, EmptyResultKeepsColumns) {
    DataFrame f = must_query("SELECT 1 AS a, 'x'::text AS b WHERE false");
    EXPECT_EQ(f.columns, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(f.rows.empty());
    // SET returns no result set and so no column names, whereas the SELECT above describes its
    // columns even without rows.
    DataFrame command = must_query("SET search_path = public");
    EXPECT_TRUE(command.columns.empty());
}

TEST_F(PostgresLive, SeveralStatementsShareTheFirstRowsNames) {
    // Rows are fitted to the first statement's two columns: the single 3 is filled up with null,
    // and of 4, 5, 6 the 6 is dropped.
    DataFrame f = must_query("SELECT 1 AS a, 2 AS b; SELECT 3 AS c; SELECT 4, 5, 6");
    EXPECT_EQ(f.columns, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(f.rows, (std::vector<Row>{{Value::integer(1), Value::integer(2)},
                                        {Value::integer(3), Value::null()},
                                        {Value::integer(4), Value::integer(5)}}));
}

TEST_F(PostgresLive, RowCapStopsEarly) {
    auto start = std::chrono::steady_clock::now();
    // The time limit guards against reading fifty million rows before cutting to ten.
    DataFrame f = must_query("SELECT generate_series(1, 50000000) AS g", 10);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ASSERT_EQ(f.rows.size(), 10u);
    EXPECT_EQ(f.rows[9][0], Value::integer(10));
    DataFrame none = must_query("SELECT g FROM generate_series(1, 5) g", 0);
    EXPECT_EQ(none.columns, std::vector<std::string>{"g"});
    EXPECT_TRUE(none.rows.empty());
}

TEST_F(PostgresLive, ErrorsArePassedThrough) {
    struct Case {
        std::string sql, error;
    };
    const Case cases[] = {
        {"SELECT * FROM missing_table",
         "ERROR:  relation \"missing_table\" does not exist\nLINE 1: SELECT * FROM missing_table\n"
         "                      ^"},
        {"SELECT 1; SELECT 1/0", "ERROR:  division by zero"},
    };
    for (const auto& c : cases) {
        auto frame = postgres_query(source, c.sql);
        ASSERT_FALSE(frame) << c.sql;
        EXPECT_EQ(frame.error().message, c.error);
    }
}

TEST_F(PostgresLive, ConnectionTestAndTables) {
    EXPECT_TRUE(test_connection(source));
    PostgresSource wrong = source;
    // The server must ask for a password on this login; with trust authentication a wrong one
    // would get in.
    wrong.password = "nope";
    EXPECT_FALSE(test_connection(wrong));
    auto refused = postgres_query(wrong, "SELECT 1");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("password authentication failed for user \"tbn_test\""),
              std::string::npos)
        << refused.error().message;

    // Creating b before a keeps creation order from passing for sorting. IF NOT EXISTS allows
    // repeated runs on one server.
    must_query(
        "CREATE TABLE IF NOT EXISTS listed_b (v int); CREATE TABLE IF NOT EXISTS listed_a (v int)");
    auto tables = list_tables(source);
    ASSERT_TRUE(tables) << tables.error().message;
    auto a = std::find(tables->begin(), tables->end(), "listed_a");
    auto b = std::find(tables->begin(), tables->end(), "listed_b");
    ASSERT_NE(a, tables->end());
    // This also needs that no other table sorts between the two, as listed_aa would.
    EXPECT_EQ(b, a + 1) << "sorted by name";
}

// scripts/test-databases creates this second login for it.
TEST_F(PostgresLive, PasswordWithQuotesAndBlanks) {
    PostgresSource odd = source;
    odd.user = "tbn_test_quote";
    odd.password = "a b'c\\d";
    EXPECT_TRUE(postgres_test(odd));
    odd.password = "a b'c";
    EXPECT_FALSE(postgres_test(odd));
}

TEST_F(PostgresLive, ClosedPortFailsQuickly) {
    PostgresSource closed = source;
    // Nothing is expected to listen on port 1, so the system refuses at once. The limit of 5 s
    // equals the connect_timeout in the connection text, so sitting out that timeout would not
    // pass.
    closed.port = 1;
    auto start = std::chrono::steady_clock::now();
    auto frame = postgres_query(closed, "SELECT 1");
    ASSERT_FALSE(frame);
    EXPECT_NE(frame.error().message.find("Connection refused"), std::string::npos)
        << frame.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace tbn
