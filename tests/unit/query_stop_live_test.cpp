// A stop reaches the statement on the live MariaDB and PostgreSQL test servers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "datasources/data_source.h"
#include "datasources/query_stop.h"

namespace tbn {
namespace {

// The variable does two jobs: when unset it leaves the case out, and its name picks the kind of
// server.
struct LiveCase {
    const char* port_variable;
    const char* sql;  // runs far longer than the test waits
    const char* error;
};

// Any variable name containing "PG" means PostgreSQL and every other one MySQL, so a new case's
// variable must be named with that in mind.
DataSource live_source(const LiveCase& c, std::int64_t port) {
    NetworkTarget target{"127.0.0.1", "tbn_test", "tbn_test_pw", "tbn_test", port};
    if (std::string_view(c.port_variable).find("PG") != std::string_view::npos)
        return PostgresSource{target};
    return MySqlSource{target};
}

TEST(QueryStopLive, TheServerStopsTheStatement) {
    const LiveCase cases[] = {
        {"TBN_TEST_PG_PORT", "SELECT pg_sleep(60)",
         "ERROR:  canceling statement due to user request"},
        {"TBN_TEST_MARIADB_PORT", "SELECT count(*) FROM seq_1_to_100000000000 WHERE MD5(seq) = 'x'",
         "ERROR 1317 (70100): Query execution was interrupted"},
    };
    int ran = 0;
    for (const auto& c : cases) {
        const char* port = std::getenv(c.port_variable);
        if (!port) continue;
        ++ran;
        init_connectors();
        const DataSource source = live_source(c, std::atoll(port));
        QueryStop stop;
        std::promise<Result<DataFrame>> sent;
        auto result = sent.get_future();
        std::thread runner([&] { sent.set_value(run_query(source, c.sql, {}, &stop)); });
        // Still running after half a second shows that the later error comes from the stop and not
        // from a statement that failed by itself.
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
            << c.sql;
        stop.stop();
        // The outcome is kept and merely expected, not asserted: leaving the test before join
        // would destroy a joinable thread, which terminates the program. The thread also uses this
        // scope's variables by reference.
        const bool ended = result.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        EXPECT_TRUE(ended) << c.sql;
        runner.join();
        auto frame = result.get();
        ASSERT_FALSE(frame) << c.sql;
        EXPECT_EQ(frame.error().message, c.error);
    }
    if (ran == 0) GTEST_SKIP() << "no test database port is set (scripts/test starts them)";
}

}  // namespace
}  // namespace tbn
