// Resolution time of large SQL texts: 1 KB of SQL per reference, from 100 KB / 100 references
// to 4 MB / 4000, so that the time per byte shows whether resolution stays linear.
#include <benchmark/benchmark.h>

#include "engine/sql_resolve.h"

namespace {

using tbn::engine::SqlDialect;

// About 1 KB of SQL with one reference of each pass in turn, strings and comments between.
std::string sql_text(std::size_t references) {
    static const char* kRefs[] = {"|region|", "${year}", "{%= year - 1 %}", "'%${name}%'"};
    std::string sql = "SELECT id, name FROM sales WHERE 1 = 1\n";
    const std::string filler =
        " AND note <> 'it''s a long literal text, with \"quotes\" and -- no comment' /* block */";
    for (std::size_t i = 0; i < references; ++i) {
        sql += " OR (k = " + std::to_string(i) + " AND r = " + kRefs[i % 4] + ")";
        while (sql.size() < (i + 1) * 1024) sql += filler;
        sql += " -- line comment\n";
    }
    return sql;
}

void BM_ResolveSql(benchmark::State& state) {
    const std::string sql = sql_text(static_cast<std::size_t>(state.range(0)));
    const nlohmann::ordered_json params = {{"region", "East"}, {"year", 2024}, {"name", "O'Hara"}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(tbn::engine::resolve_sql(sql, params, SqlDialect::Postgres));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sql.size()));
    state.counters["sql_bytes"] = static_cast<double>(sql.size());
}
BENCHMARK(BM_ResolveSql)->Arg(100)->Arg(300)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
