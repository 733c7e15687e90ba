// The injection table against live MariaDB and PostgreSQL servers (started by
// scripts/test-databases; skipped when their ports are not set). The honest query carries each
// value hex-encoded, a form no value can break out of.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "datasources/data_source.h"
#include "engine/sql_resolve.h"
#include "sql_injection_cases.h"
#include "util/text_replace.h"
#include "util/value.h"

namespace tbn::engine {
namespace {

using namespace injection;
using Ids = std::set<int>;

// Runs each SQL template against real servers and compares the ids returned by the resolved query
// with those of an honest one. A Server entry supplies the dialect, the table definition and the
// encoder; SetUp uses them to build a table for the test, and ids() runs both queries on it. The
// hex encoders serve the inserted names as well as the honest queries, so the expected rows don't
// depend on how resolve_sql quotes a value.
std::string hex(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps the shift, and so the index, within 0 to 15 for bytes above 0x7f:
    // 0xc3 gives "c3".
    for (unsigned char c : text) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

struct Server {
    std::string port_variable;
    SqlDialect dialect;
    std::string create_table;  // {t} stands for the table name
    // Takes the mark as well because honest_sql passes both; the two encoders here ignore it.
    std::string (*encoded)(std::string_view value, std::string_view mark);
};

// "alice" becomes X'616c696365', so quotes and backslashes never appear in the SQL text. The
// binary collation matches that of the name column and keeps comparisons case-sensitive.
std::string mysql_encoded(std::string_view v, std::string_view = {}) {
    return "CONVERT(X'" + hex(v) + "' USING utf8mb4) COLLATE utf8mb4_bin";
}
std::string postgres_encoded(std::string_view v, std::string_view = {}) {
    return "convert_from(decode('" + hex(v) + "', 'hex'), 'UTF8')";
}

// The test parameters hold pointers to these two objects, so they must outlive the tests.
const Server kMariaDb = {"TBN_TEST_MARIADB_PORT", SqlDialect::MySql,
                         "CREATE TABLE {t} (id INT, name VARCHAR(200) CHARACTER SET utf8mb4 "
                         "COLLATE utf8mb4_bin)",
                         mysql_encoded};
const Server kPostgres = {"TBN_TEST_PG_PORT", SqlDialect::Postgres,
                          "CREATE TABLE {t} (id INT, name TEXT)", postgres_encoded};

// One test per server and template, so that ctest runs them side by side.
class LiveInjection : public ::testing::TestWithParam<std::tuple<const Server*, std::size_t>> {
  protected:
    void SetUp() override {
        const Server& server = *std::get<0>(GetParam());
        const char* port = std::getenv(server.port_variable.c_str());
        // Skipping leaves table_ empty, which tells TearDown that there is nothing to drop.
        if (!port) GTEST_SKIP() << server.port_variable << " is not set";
        NetworkTarget target{"127.0.0.1", "tbn_test", "tbn_test_pw", "tbn_test", std::atoll(port)};
        if (server.dialect == SqlDialect::MySql) {
            source_ = MySqlSource{target};
        } else {
            source_ = PostgresSource{target};
        }
        // The process id separates tests that ctest runs side by side, and the template index
        // separates those within one process. The drop that follows clears a leftover table of the
        // same name; its result doesn't matter.
        table_ = "tbn_injection_" + std::to_string(::getpid()) + "_" +
                 std::to_string(std::get<1>(GetParam()));
        (void)run_query(source_, "DROP TABLE IF EXISTS " + table_);
        std::string create = server.create_table;
        replace_all(create, "{t}", table_);
        ASSERT_TRUE(run_query(source_, create));
        for (const Row& row : kRows) {
            ASSERT_TRUE(run_query(source_, "INSERT INTO " + table_ + " VALUES (" +
                                               std::to_string(row.id) + ", " +
                                               server.encoded(row.name, {}) + ")"));
        }
    }
    void TearDown() override {
        if (!table_.empty()) (void)run_query(source_, "DROP TABLE IF EXISTS " + table_);
    }

    // Points the query at this test's table. The replacement also reaches "FROM people" inside a
    // payload, so a DELETE that broke out would hit the same table and show in the final row
    // count. Returns nullopt when the server refuses the query; the set ignores row order and
    // duplicates.
    std::optional<Ids> ids(std::string sql) {
        replace_all(sql, "FROM people", "FROM " + table_);
        auto frame = run_query(source_, sql);
        if (!frame) return std::nullopt;
        Ids out;
        for (const auto& row : frame->rows) out.insert(std::stoi(value_to_text(row.at(0))));
        return out;
    }

    DataSource source_;
    std::string table_;
};

TEST_P(LiveInjection, ResolvedQueriesReturnOnlyHonestRows) {
    const Server& server = *std::get<0>(GetParam());
    const Template& t = kTemplates.at(std::get<1>(GetParam()));
    for (const auto& [v, w] : kPayloads) {
        SCOPED_TRACE(t.sql + "  v=«" + v + "» w=«" + w + "»");
        const std::string resolved = resolve_sql(t.sql, {{"v", v}, {"w", w}}, server.dialect);
        SCOPED_TRACE("resolved: " + resolved);
        const auto honest = ids(injection::honest_sql(t, v, w, server.encoded));
        const auto got = ids(resolved);
        if (!got) {
            // Only a value that entered bare (a number meeting a text column) may be refused.
            EXPECT_TRUE(t.bare) << "the resolved query failed";
            continue;
        }
        // PostgreSQL refuses the honest form name = (-1), as it compares text with an integer. If
        // the resolved query runs all the same, it must return nothing.
        if (!honest) {
            EXPECT_TRUE(got->empty()) << "rows where the honest query has none";
            continue;
        }
        // The honest query takes a payload such as 'a','b' as one value, while a bare context may
        // take it as a list. The results may then differ, but only by missing rows.
        if (t.bare && (is_list_payload(v) || is_list_payload(w))) {
            for (int id : *got) EXPECT_TRUE(honest->contains(id)) << "extra row " << id;
        } else {
            EXPECT_EQ(*got, *honest);
        }
    }
    // Counted once after all the payloads: the 9 rows must still be there.
    EXPECT_EQ(ids("SELECT id FROM people")->size(), kRows.size());
}

// Two servers and 14 templates give 28 tests, with names such as MariaDB_template0; GoogleTest
// needs each name to be unique.
INSTANTIATE_TEST_SUITE_P(Servers, LiveInjection,
                         ::testing::Combine(::testing::Values(&kMariaDb, &kPostgres),
                                            ::testing::Range<std::size_t>(0, kTemplates.size())),
                         [](const auto& info) {
                             const bool mysql =
                                 std::get<0>(info.param)->dialect == SqlDialect::MySql;
                             return std::string(mysql ? "MariaDB" : "PostgreSQL") + "_template" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace tbn::engine
