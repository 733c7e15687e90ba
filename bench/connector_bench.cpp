// Rows per second read into a DataFrame from SQLite, MariaDB and PostgreSQL (10000 rows x 10
// columns, one fresh connection per query), beside each database's own command-line client
// running the same query and writing delimited text to /dev/null. The network servers are the
// ones scripts/test-databases starts (TBN_TEST_MARIADB_PORT, TBN_TEST_PG_PORT).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "datasources/data_source.h"

namespace {

using namespace tbn;

// insert_statements writes rows in batches of 500, so this must stay a multiple of 500:
// read_frames rejects a frame of any other size, and the rows/s counters assume it.
constexpr int kRows = 10000;
// The text goes between single quotes on the client command lines, so it must not contain a single
// quote itself.
constexpr const char* kQuery =
    "SELECT id, qty, price, name, note, day, stamp, amount, flag, code FROM bench_rows";

// The servers get an exact decimal amount column and SQLite gets REAL. The inserted amounts all
// end in .5, which both types hold exactly.
std::string create_statements(bool with_decimal) {
    return fmt::format(
        "CREATE TABLE bench_rows (id INTEGER, qty INTEGER, price DOUBLE PRECISION, name "
        "VARCHAR(40), note VARCHAR(80), day DATE, stamp TIMESTAMP, amount {}, flag INTEGER, code "
        "VARCHAR(12))",
        with_decimal ? "DECIMAL(12,2)" : "REAL");
}

std::string insert_statements() {
    std::string sql;
    // 10000 rows become 20 INSERT statements joined by semicolons in one string, so whatever runs
    // it must accept several statements in one call.
    for (int start = 0; start < kRows; start += 500) {
        sql += "INSERT INTO bench_rows VALUES ";
        // Row 45 becomes (45, 45, 45.25, 'name 45', ..., '2024-10-18', '2024-01-02 03:45:45',
        // 45.5, 1, 'C45'). The day of the month stops at 28, so each generated date exists in its
        // month.
        for (int i = start; i < start + 500; ++i)
            sql += fmt::format(
                "{}({}, {}, {}.25, 'name {}', 'a somewhat longer note for row {}', "
                "'2024-{:02}-{:02}', "
                "'2024-01-02 03:{:02}:{:02}', {}.5, {}, 'C{}')",
                i == start ? "" : ",", i, i % 97, i, i, i, i % 12 + 1, i % 28 + 1, i % 60, i % 60,
                i, i % 2, i);
        sql += ";";
    }
    return sql;
}

// Turns a failed result into an exception, prefixed with `what`. seeded_server passes the port
// variable's name, so the message tells which server failed.
void must(const Result<DataFrame>& r, const char* what) {
    if (!r) throw std::runtime_error(fmt::format("{}: {}", what, r.error().message));
}

// Only an unset variable gives nullopt, which the callers take as "skip this database".
std::optional<std::int64_t> env_port(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::int64_t>(std::atoll(v)) : std::nullopt;
}

// The static initialiser builds the database on the first call and later calls return the same
// path, so both SQLite benchmarks read one file.
const std::string& sqlite_file() {
    static const std::string path = [] {
        auto p = std::filesystem::temp_directory_path() / fmt::format("tbn-bench-{}.db", getpid());
        // CREATE TABLE would fail on a file left behind by an earlier process with the same id.
        std::filesystem::remove(p);
        std::string sql = create_statements(false) + ";" + insert_statements();
        sqlite3* db = nullptr;
        if (sqlite3_open(p.c_str(), &db) != SQLITE_OK ||
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(fmt::format("sqlite: {}", sqlite3_errmsg(db)));
        // Closed before the path is handed out, so the connector and the client each open the
        // finished file themselves.
        sqlite3_close(db);
        return p.string();
    }();
    return path;
}

// The test server named by `port_variable`, with the benchmark table made afresh.
template <class Source>
std::optional<Source> seeded_server(const char* port_variable) {
    auto port = env_port(port_variable);
    // A missing variable is reported quietly as nullopt, while a failing statement throws through
    // must().
    if (!port) return std::nullopt;
    Source s{{"127.0.0.1", "tbn_test", "tbn_test_pw", "tbn_test", *port}};
    // The order matters: the drop clears the table of an earlier run, which would otherwise make
    // the CREATE fail.
    for (const auto& sql : {std::string("DROP TABLE IF EXISTS bench_rows"), create_statements(true),
                            insert_statements()})
        must(run_query(s, sql), port_variable);
    return s;
}

std::optional<MySqlSource> mariadb() {
    // Seeding happens once per process, and an absent server is remembered as well. If seeding
    // throws, the static stays uninitialised and the next call tries again.
    static const auto source = seeded_server<MySqlSource>("TBN_TEST_MARIADB_PORT");
    return source;
}

std::optional<PostgresSource> postgres() {
    static const auto source = seeded_server<PostgresSource>("TBN_TEST_PG_PORT");
    return source;
}

void read_frames(benchmark::State& state, const DataSource& source) {
    for (auto _ : state) {
        auto frame = run_query(source, kQuery);
        // A short result must not be turned into a rate, so the row count is checked in each
        // iteration along with the error.
        if (!frame || frame->rows.size() != kRows) {
            state.SkipWithError(frame ? "wrong row count" : frame.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(frame->rows.data());
    }
    // The library multiplies this value by the iterations and divides by the elapsed time: 10000
    // rows in 20 ms per iteration show as 500000 rows/s.
    state.counters["rows/s"] =
        benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
}

void run_client(benchmark::State& state, const std::string& command) {
    // The timing covers starting the shell and the client as well as the query. Only standard
    // output is redirected, so the client's error messages still reach the terminal.
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("client failed: " + command).c_str());
            return;
        }
    state.counters["rows/s"] =
        benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SqliteFrame(benchmark::State& state) {
    // sqlite_file() is evaluated before the timed loop starts, so building the database is not
    // measured.
    read_frames(state, SqliteSource{sqlite_file(), {}});
}
void BM_SqliteCli(benchmark::State& state) {
    run_client(state, fmt::format("sqlite3 -csv '{}' '{}' > /dev/null", sqlite_file(), kQuery));
}

void BM_MariaDbFrame(benchmark::State& state) {
    if (auto s = mariadb()) return read_frames(state, *s);
    state.SkipWithError("TBN_TEST_MARIADB_PORT is not set");
}
void BM_MariaDbCli(benchmark::State& state) {
    auto port = env_port("TBN_TEST_MARIADB_PORT");
    // Calling mariadb() here seeds the table even when a filter selects only this benchmark, and
    // does so before timing begins.
    if (!port || !mariadb()) return state.SkipWithError("TBN_TEST_MARIADB_PORT is not set");
    // The client has no CSV mode; --batch writes tab-separated rows.
    run_client(state, fmt::format("mariadb --no-defaults -h127.0.0.1 -P{} -utbn_test -ptbn_test_pw "
                                  "--batch -e '{}' tbn_test > /dev/null",
                                  *port, kQuery));
}

void BM_PostgresFrame(benchmark::State& state) {
    if (auto s = postgres()) return read_frames(state, *s);
    state.SkipWithError("TBN_TEST_PG_PORT is not set");
}
void BM_PostgresCli(benchmark::State& state) {
    auto port = env_port("TBN_TEST_PG_PORT");
    if (!port || !postgres()) return state.SkipWithError("TBN_TEST_PG_PORT is not set");
    // -X keeps a personal psqlrc from changing the output, and PGPASSWORD avoids a password prompt
    // that would block the run.
    run_client(state,
               fmt::format("PGPASSWORD=tbn_test_pw psql -X -q -h 127.0.0.1 -p {} -U tbn_test "
                           "-d tbn_test --csv -c '{}' > /dev/null",
                           *port, kQuery));
}

// Wall time is needed for a comparison: the clients work in child processes, whose CPU time is not
// part of this process's own.
BENCHMARK(BM_SqliteFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteCli)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MariaDbFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MariaDbCli)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostgresFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostgresCli)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Comes before the benchmarks because they open their data sources while running.
    init_connectors();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // If no SQLite benchmark was selected, this call creates the file first and then removes it.
    std::filesystem::remove(sqlite_file());
}
