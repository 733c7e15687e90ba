/*
 * Checks the SQL Server source built on FreeTDS's DB-Library: turning raw cell bytes into values,
 * merging the columns of several result sets, and the texts of failed connections. The cell tests
 * fill the library's own structures through small helpers and need no server. The connection tests
 * rely on a closed port and an unknown host, and the last test runs only when the environment
 * names a real server.
 */
#include <gtest/gtest.h>
#include <sybdb.h>
#include <sybfront.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "datasources/data_source.h"
#include "datasources/sqlserver_source.h"

namespace tbn {
namespace {

// Passes the object's own bytes with its size as the length, so T must have the layout that the
// type code expects. For SYBINTN the length gives the width: an int16_t sends 2 bytes.
template <class T>
Value cell(int type, const T& raw) {
    return mssql_cell_to_value(type, reinterpret_cast<const std::uint8_t*>(&raw), sizeof raw);
}

// DB-Library packs the decimal itself, so the test does not repeat that format. The library must
// be initialised before dbconvert_ps, which returns the number of bytes written, or -1 on failure.
DBNUMERIC numeric(const char* text, int precision, int scale) {
    mssql_init_library();
    DBNUMERIC n{};
    DBTYPEINFO info{precision, scale};
    EXPECT_GT(dbconvert_ps(nullptr, SYBCHAR, reinterpret_cast<const BYTE*>(text),
                           static_cast<DBINT>(std::strlen(text)), SYBNUMERIC,
                           reinterpret_cast<BYTE*>(&n), sizeof n, &info),
              0);
    return n;
}

// time counts steps of 100 ns from midnight and, like date, is in UTC when there is an offset,
// which is in minutes. Both the date and the time flag are set even for the plain date and time
// cases, so the type code has to tell those apart.
DBDATETIMEALL date_time_all(std::uint64_t time, int date, int offset = 0) {
    DBDATETIMEALL d{};
    d.time = time;
    d.date = date;
    d.offset = static_cast<DBSMALLINT>(offset);
    d.time_prec = 7;
    d.has_time = d.has_date = 1;
    d.has_offset = offset != 0;
    return d;
}

constexpr int kDay20240102 = 45291;  // days since 1900-01-01
// That is 11045 s, or 110,450,000,000 steps of 100 ns, too many for 32 bits, hence the ULL.
constexpr std::uint64_t k030405 = (3 * 3600 + 4 * 60 + 5) * 10'000'000ULL;

TEST(SqlServerCells, ConvertedByDataType) {
    struct Case {
        const char* label;
        Value got, expected;
    };
    // The first three groups are stored low byte first, so FF 19 96 6F reads 6f9619ff. The last
    // eight bytes are in reading order.
    const unsigned char guid[16] = {0xFF, 0x19, 0x96, 0x6F, 0x86, 0x8B, 0x11, 0xD0,
                                    0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF};
    // Money counts ten-thousandths over a high and a low half: 1234567 is 123.4567, and -1 with
    // 0xFFFFFFFF - 9999 is -10000, so -1.0. Datetime counts 1/300 s, and 299 spare ticks are cut
    // off, not rounded up to 03:04:06. Smalldatetime counts minutes, so 61 is 01:01. The offset is
    // added to UTC: 03:04:05 plus 480 minutes is 11:04:05, and minus 330 minutes is 21:34:05 the
    // day before.
    const Case cases[] = {
        {"tinyint", cell(SYBINT1, std::uint8_t{255}), Value::integer(255)},
        {"smallint", cell(SYBINT2, std::int16_t{-2}), Value::integer(-2)},
        {"int", cell(SYBINT4, std::int32_t{-70000}), Value::integer(-70000)},
        {"bigint", cell(SYBINT8, std::int64_t{1} << 62), Value::integer(std::int64_t{1} << 62)},
        {"nullable int", cell(SYBINTN, std::int16_t{7}), Value::integer(7)},
        {"float", cell(SYBFLT8, 2.5), Value::number(2.5)},
        {"money", cell(SYBMONEY, DBMONEY{0, 1234567}), Value::number(123.4567)},
        {"negative money", cell(SYBMONEY, DBMONEY{-1, 0xFFFFFFFFu - 9999}), Value::number(-1.0)},
        {"smallmoney", cell(SYBMONEY4, DBMONEY4{-25000}), Value::number(-2.5)},
        {"decimal", cell(SYBDECIMAL, numeric("123.45", 10, 2)), Value::number(123.45)},
        {"negative numeric", cell(SYBNUMERIC, numeric("-0.05", 5, 2)), Value::number(-0.05)},
        {"wide numeric", cell(SYBNUMERIC, numeric("12345678901234567890123456", 38, 0)),
         Value::number(12345678901234567890123456.0)},
        {"bit", cell(SYBBIT, std::uint8_t{1}), Value::boolean(true)},
        {"uniqueidentifier", mssql_cell_to_value(36, guid, 16),
         Value::string("6f9619ff-8b86-d011-b42d-00c04fc964ff")},
        {"varbinary", mssql_cell_to_value(SYBVARBINARY, guid, 2), Value::bytes({0xFF, 0x19})},
        {"datetime",
         cell(SYBDATETIME, DBDATETIME{kDay20240102, (3 * 3600 + 4 * 60 + 5) * 300 + 299}),
         Value::date_time("2024-01-02 03:04:05")},
        {"smalldatetime", cell(SYBDATETIME4, DBDATETIME4{kDay20240102, 61}),
         Value::date_time("2024-01-02 01:01:00")},
        {"datetime2", cell(SYBMSDATETIME2, date_time_all(k030405 + 9'999'999, kDay20240102)),
         Value::date_time("2024-01-02 03:04:05")},
        {"date", cell(SYBMSDATE, date_time_all(0, kDay20240102)), Value::date("2024-01-02")},
        {"time",
         cell(SYBMSTIME, date_time_all((13 * 3600 + 45 * 60 + 30) * 10'000'000ULL + 5'000'000, 0)),
         Value::string("13:45:30")},
        {"datetimeoffset", cell(SYBMSDATETIMEOFFSET, date_time_all(k030405, kDay20240102, 480)),
         Value::date_time("2024-01-02 11:04:05+08:00")},
        {"offset across midnight",
         cell(SYBMSDATETIMEOFFSET, date_time_all(k030405, kDay20240102, -(5 * 60 + 30))),
         Value::date_time("2024-01-01 21:34:05-05:30")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.label;

    // Widening 0.1f keeps its exact value, which is not the double nearest to 0.1, so the extra
    // digits are expected.
    EXPECT_EQ(value_to_text(cell(SYBREAL, 0.1f)), "0.10000000149011612");
    // Binary cells show every byte as hex text, as the other databases' do.
    for (int type : {SYBBINARY, SYBVARBINARY, SYBIMAGE})
        EXPECT_EQ(value_to_text(mssql_cell_to_value(type, guid, 3)), "\\xff1996") << type;
    const char text[] = "caf\xC3\xA9\xFF";
    // The length 6 leaves out the terminator. The valid pair C3 A9 is kept and only FF is
    // replaced.
    EXPECT_EQ(mssql_cell_to_value(SYBCHAR, reinterpret_cast<const std::uint8_t*>(text), 6),
              Value::string("caf\xC3\xA9\xEF\xBF\xBD"));
    EXPECT_EQ(mssql_cell_to_value(SYBBIT, nullptr, 0), Value::null());
    EXPECT_EQ(mssql_cell_to_value(SYBMSDATETIMEOFFSET, nullptr, 0), Value::null());
}

TEST(SqlServerResultSets, EachSetKeepsItsOwnColumns) {
    // positions tells where each set's columns land in the merged list. A name takes the first
    // equal column that its own set has not used yet, else it is appended: after {a}, the set {a,
    // a, c} gives 0 and then the new columns 1 and 2.
    struct Case {
        std::vector<std::vector<std::string>> sets;
        std::vector<std::string> columns;
        std::vector<std::vector<std::size_t>> positions;
    };
    const Case cases[] = {
        {{{"a"}, {"b"}}, {"a", "b"}, {{0}, {1}}},
        {{{"a", "b"}, {"b", "a"}}, {"a", "b"}, {{0, 1}, {1, 0}}},
        {{{"x", "x"}, {"x"}}, {"x", "x"}, {{0, 1}, {0}}},
        {{{""}, {""}}, {""}, {{0}, {0}}},
        {{{"a"}, {"a", "a", "c"}}, {"a", "a", "c"}, {{0}, {0, 1, 2}}},
    };
    for (const auto& c : cases) {
        // The list grows from call to call, so sets must be merged in the order they arrive.
        std::vector<std::string> columns;
        for (std::size_t i = 0; i < c.sets.size(); ++i)
            EXPECT_EQ(merge_result_columns(columns, c.sets[i]), c.positions[i]);
        EXPECT_EQ(columns, c.columns);
    }
}

TEST(SqlServerConnect, ServerTextAndPorts) {
    EXPECT_EQ(mssql_server_text(SqlServerSource{{"db.local", "", "", "", 1433}}), "db.local:1433");
    EXPECT_FALSE(mssql_server_text(SqlServerSource{{"h", "", "", "", 70000}}));
    EXPECT_FALSE(mssql_server_text(SqlServerSource{{"h", "", "", "", -1}}));
}

TEST(SqlServerConnect, ClosedPortFailsQuicklyWithTheClientsText) {
    SqlServerSource closed{{"127.0.0.1", "sa", "pw", "", 1}};
    auto start = std::chrono::steady_clock::now();
    auto frame = mssql_query_blocking(closed, "SELECT 1");
    ASSERT_FALSE(frame);
    EXPECT_FALSE(frame.error().message.empty());
    EXPECT_NE(frame.error().message.find("Connection refused"), std::string::npos)
        << frame.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(test_connection(closed));
    EXPECT_FALSE(mssql_list_tables_blocking(closed));
}

TEST(SqlServerConnect, UnknownHostFailsWithTheResolversText) {
    // The .invalid domain is reserved and does not resolve, so the empty SQL is not reached. A
    // failed lookup need not set a system error, and "Success", the text for error 0, must not get
    // into the message.
    auto frame =
        mssql_query_blocking(SqlServerSource{{"no-such-host.invalid", "", "", "", 1433}}, "");
    ASSERT_FALSE(frame);
    EXPECT_NE(frame.error().message.find("Unknown host machine name (no-such-host.invalid)"),
              std::string::npos)
        << frame.error().message;
    EXPECT_EQ(frame.error().message.find("Success"), std::string::npos) << frame.error().message;
}

TEST(SqlServerConnect, ErrorTextsStayWithTheirThread) {
    SqlServerSource closed{{"127.0.0.1", "sa", "pw", "", 1}};
    // The vector has its full size before the threads start, since each one writes through a
    // reference to its own element. DB-Library's error handler is shared by the process, so texts
    // mixed between threads could make the four differ.
    std::vector<std::string> texts(4);
    std::vector<std::thread> threads;
    for (auto& text : texts)
        threads.emplace_back([&] {
            auto frame = mssql_query_blocking(closed, "SELECT 1");
            text = frame ? "" : frame.error().message;
        });
    for (auto& t : threads) t.join();
    for (const auto& text : texts) EXPECT_EQ(text, texts[0]);
    EXPECT_FALSE(texts[0].empty());
}

// TBN_TEST_MSSQL="host:port:user:password:database" names a server for the live test.
TEST(SqlServerLive, QueryAgainstARealServer) {
    const char* target = std::getenv("TBN_TEST_MSSQL");
    if (!target) GTEST_SKIP() << "TBN_TEST_MSSQL is not set (host:port:user:password:database)";
    std::vector<std::string> parts;
    std::string part;
    // The terminator also ends a part, so the last one is stored before the loop stops. A colon
    // inside the password would give six parts and fail the count below.
    for (const char* p = target;; ++p) {
        if (*p == ':' || *p == '\0') {
            parts.push_back(part);
            part.clear();
            if (*p == '\0') break;
        } else {
            part += *p;
        }
    }
    ASSERT_EQ(parts.size(), 5u) << "TBN_TEST_MSSQL must be host:port:user:password:database";
    SqlServerSource source{{parts[0], parts[2], parts[3], parts[4], std::atoll(parts[1].c_str())}};
    EXPECT_TRUE(test_connection(source));
    auto one = mssql_query_blocking(source, "SELECT 1");
    ASSERT_TRUE(one) << one.error().message;
    EXPECT_EQ(one->columns, std::vector<std::string>{""});
    EXPECT_EQ(one->rows, std::vector<Row>{Row{Value::integer(1)}});
    // Rows of both sets share the merged columns, with null where a set lacks one.
    auto two = mssql_query_blocking(source, "SELECT 1 AS a; SELECT 2 AS b");
    ASSERT_TRUE(two) << two.error().message;
    EXPECT_EQ(two->columns, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(two->rows, (std::vector<Row>{{Value::integer(1), Value::null()},
                                           {Value::null(), Value::integer(2)}}));
    auto typed = mssql_query_blocking(
        source,
        "SELECT CAST(0.1 AS real) AS r, CAST(123.45 AS decimal(10,2)) AS d, "
        "CAST('2024-01-02 03:04:05.9999999' AS datetime2) AS dt, CAST('13:45:30.5' AS time) AS t, "
        "CAST(NULL AS bit) AS b, N'caf\xC3\xA9' AS s");
    ASSERT_TRUE(typed) << typed.error().message;
    ASSERT_EQ(typed->rows.size(), 1u);
    EXPECT_EQ(typed->rows[0],
              (Row{Value::number(static_cast<double>(0.1f)), Value::number(123.45),
                   Value::date_time("2024-01-02 03:04:05"), Value::string("13:45:30"),
                   Value::null(), Value::string("caf\xC3\xA9")}));
    auto bad = mssql_query_blocking(source, "SELEC 1");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("SELEC"), std::string::npos) << bad.error().message;
    auto capped = mssql_query_blocking(
        source, "SELECT TOP 100000 a.object_id FROM sys.all_objects a CROSS JOIN sys.all_objects b",
        {.rows = 5});
    ASSERT_TRUE(capped) << capped.error().message;
    EXPECT_EQ(capped->rows.size(), 5u);
    EXPECT_TRUE(mssql_list_tables_blocking(source));
    SqlServerSource wrong = source;
    wrong.password += "x";
    EXPECT_FALSE(test_connection(wrong));
}

}  // namespace
}  // namespace tbn
