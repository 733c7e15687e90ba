// The byte budget of a query result: its count, and each connector stopped by it as the rows
// arrive (SQLite here; MariaDB and PostgreSQL when their test servers' ports are given).
#include "datasources/result_budget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "datasources/data_source.h"

namespace tbn {
namespace {

// Taken from sizeof, so the expected charge follows the types when their layout changes.
constexpr std::size_t kRowCost = sizeof(Row) + 2 * sizeof(Value);  // a row of two cells

TEST(ResultBudget, CountsRowsAndTheirBytesUpToTheBudget) {
    // Steps of one case run in order against the same budget, so a step's outcome depends on those
    // before it.
    struct Step {
        std::size_t row_cells;  // a new row of this many cells, or 0: `payload` bytes of a cell
        std::size_t payload;
        bool within;
    };
    struct Case {
        const char* label;
        std::size_t budget;
        std::vector<Step> steps;
    };
    // The largest size makes a plain sum or product wrap around to a small number, which would
    // then seem to fit; the two kMax cases expect a refusal instead.
    constexpr auto kMax = std::numeric_limits<std::size_t>::max();
    const Case cases[] = {
        {"exactly the budget", kRowCost + 10, {{2, 0, true}, {0, 10, true}, {0, 0, true}}},
        {"one byte past it", kRowCost + 10, {{2, 0, true}, {0, 11, false}}},
        {"spent stays spent", kRowCost + 10, {{2, 0, true}, {0, 11, false}, {0, 0, false}}},
        {"a second row past it", kRowCost + 10, {{2, 0, true}, {0, 5, true}, {2, 0, false}}},
        {"a row wider than the budget", 1000, {{kMax, 0, false}}},
        {"a cell larger than anything", 1000, {{2, 0, true}, {0, kMax, false}}},
        {"a zero budget takes no row", 0, {{1, 0, false}}},
    };
    for (const auto& c : cases) {
        // With a budget of kRowCost + 10, the row leaves 10 bytes: a cell of 10 fills it and
        // adding 0 still succeeds, while a cell of 11 fails and even adding 0 fails afterwards.
        ResultBudget budget(c.budget);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto& step = c.steps[i];
            const bool within =
                step.row_cells ? budget.add_row(step.row_cells) : budget.add(step.payload);
            EXPECT_EQ(within, step.within) << c.label << ", step " << i;
        }
    }
}

TEST(ResultBudget, TheFailureNamesTheBudgetAndItsSetting) {
    const auto megabytes = ResultBudget(3 * kMegabyte).exceeded();
    EXPECT_EQ(megabytes.kind, ErrorKind::TooLarge);
    EXPECT_EQ(megabytes.message,
              "the result holds more than 3 MB, the most one query result may hold (setting "
              "query_result_max_mb)");
    // 1000 bytes is no whole number of megabytes, so the message gives the limit in bytes.
    EXPECT_EQ(ResultBudget(1000).exceeded().message,
              "the result holds more than 1000 bytes, the most one query result may hold "
              "(setting query_result_max_mb)");
    EXPECT_EQ(dataset_query_failure("sales", "x"), "Query of dataset sales failed: x");
}

// One connector's queries. They read no stored tables, so the test servers need no prepared data;
// the first two must overrun a budget of one megabyte and the last must fit.
struct KindQueries {
    const char* port_variable;  // nullptr: SQLite, always at hand
    const char* many_rows;
    const char* wide_row;  // one row of 1.5 MB
    const char* within;
};

DataSource source_of(const KindQueries& kind) {
    // An in-memory database is enough, as the queries generate their own rows.
    if (!kind.port_variable) return SqliteSource{":memory:", {}};
    // The variable must be set, because std::atoll may not be given a null pointer; the test skips
    // kinds without it before calling here.
    NetworkTarget target{"127.0.0.1", "tbn_test", "tbn_test_pw", "tbn_test",
                         std::atoll(std::getenv(kind.port_variable))};
    // The kind is told by the variable's name: one containing "PG" gives PostgreSQL, any other
    // MySqlSource, so a new kind needs its own branch.
    if (std::string_view(kind.port_variable).find("PG") != std::string_view::npos)
        return PostgresSource{target};
    return MySqlSource{target};
}

TEST(ResultBudgetLive, EveryConnectorStopsAtTheBudget) {
    const KindQueries kinds[] = {
        {nullptr,
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 10000000) "
         "SELECT x, hex(randomblob(100)) FROM c",
         "SELECT randomblob(500000), randomblob(500000), randomblob(500000)",
         "SELECT 'Zoë', NULL, x'00ff'"},
        {"TBN_TEST_MARIADB_PORT", "SELECT seq, REPEAT('x', 100) FROM seq_1_to_10000000",
         "SELECT REPEAT('x', 1500000)", "SELECT 'Zoë', NULL, x'00ff'"},
        {"TBN_TEST_PG_PORT", "SELECT g, repeat('x', 100) FROM generate_series(1, 100000) g",
         "SELECT repeat('x', 500000), repeat('y', 500000), repeat('z', 500000)",
         "SELECT 'Zoë', NULL, '\\x00ff'::bytea"},
    };
    init_connectors();
    const ResultBounds bounds{.bytes = kMegabyte};
    for (const auto& kind : kinds) {
        // An unset port skips the kind without failing, so a run with no servers still covers
        // SQLite.
        if (kind.port_variable && !std::getenv(kind.port_variable)) continue;
        const auto source = source_of(kind);
        const std::string label = kind.port_variable ? kind.port_variable : "SQLite";
        // The first query passes the budget by adding up many small rows, the second within a
        // single row, so a check made only between rows would not be enough if more rows were
        // awaited.
        for (const char* sql : {kind.many_rows, kind.wide_row}) {
            auto frame = run_query(source, sql, bounds);
            // An assertion rather than an expectation, since the error read next exists only when
            // the query failed.
            ASSERT_FALSE(frame) << label << ": " << sql;
            EXPECT_EQ(frame.error().kind, ErrorKind::TooLarge) << label << ": " << sql;
            EXPECT_EQ(frame.error().message, ResultBudget(kMegabyte).exceeded().message) << label;
        }
        auto within = run_query(source, kind.within, bounds);
        ASSERT_TRUE(within) << label << ": " << within.error().message;
        ASSERT_EQ(within->rows.size(), 1u) << label;
        // Checks that non-ASCII text, NULL and a zero byte arrive unchanged. The extra parentheses
        // keep the macro from splitting the braced list at its commas.
        EXPECT_EQ(within->rows[0],
                  (Row{Value::string("Zoë"), Value::null(), Value::bytes({0, 255})}))
            << label;
        // The rows before the cap count, those after it are never read.
        auto capped = run_query(source, kind.many_rows, {.rows = 100, .bytes = kMegabyte});
        // The query that overran the budget above succeeds here: 100 rows carry at most about
        // 20,000 bytes of text, so the row cap is reached first and the result is cut, not
        // refused.
        ASSERT_TRUE(capped) << label << ": " << capped.error().message;
        EXPECT_EQ(capped->rows.size(), 100u) << label;
    }
}

}  // namespace
}  // namespace tbn
