// Resolved SQL run on SQLite returns exactly the rows of the honest query (values bound as
// parameters), and never more, whatever the values hold.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <set>

#include "engine/sql_resolve.h"
#include "sql_injection_cases.h"

namespace tbn::engine {
namespace {

using namespace injection;
using Ids = std::set<int>;

// Resolves every template with every payload pair and runs the result on an in-memory SQLite
// table, next to an honest query with bound values. Both go through run(), which returns the set
// of ids or nullopt and also reports a second statement in the text. The same table serves the
// whole loop, so damage done by one payload stays visible to the later checks.
struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

class SqliteInjection : public ::testing::Test {
  protected:
    void SetUp() override {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
        db_.reset(raw);
        // A statement without rows returns an empty but present set, so ASSERT_TRUE fails only if
        // SQLite refuses it.
        ASSERT_TRUE(run("CREATE TABLE people(id INTEGER, name TEXT)", {}));
        for (const Row& row : kRows) {
            ASSERT_TRUE(
                run("INSERT INTO people VALUES (" + std::to_string(row.id) + ", ?1)", {row.name}));
        }
    }

    // The ids a query returns, or nullopt when SQLite refuses it.
    std::optional<Ids> run(const std::string& sql, const std::vector<std::string>& binds) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()), &stmt,
                               &tail) != SQLITE_OK) {
            return std::nullopt;
        }
        // Finalizes the statement on every return path; sqlite3_close would refuse to close the
        // database with one still open.
        std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> guard(stmt, sqlite3_finalize);
        // SQLite compiles only the first statement and leaves the rest in tail. If "; DELETE FROM
        // people; --" broke out, the DELETE would stand there without ever running, so only this
        // check would notice it.
        if (tail != nullptr &&
            std::string_view(tail).find_first_not_of(" \n;") != std::string_view::npos) {
            ADD_FAILURE() << "a second statement follows: " << sql;
        }
        // Callers pass both values even if the query uses fewer. The count is the highest
        // parameter number, so name = (-1) OR name = ?2 gives 2 and the second value still reaches
        // ?2.
        for (std::size_t i = 0;
             i < binds.size() && i < static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt));
             ++i) {
            sqlite3_bind_text(stmt, static_cast<int>(i + 1), binds[i].data(),
                              static_cast<int>(binds[i].size()), SQLITE_TRANSIENT);
        }
        Ids ids;
        int rc = 0;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) ids.insert(sqlite3_column_int(stmt, 0));
        // An error partway through discards the ids read so far.
        if (rc != SQLITE_DONE) return std::nullopt;
        return ids;
    }

    std::unique_ptr<sqlite3, DbCloser> db_;
};

// The honest query with the values bound as ?1 and ?2 (numbers in a bare context written out).
std::string sqlite_honest(const Template& t, const std::string& v, const std::string& w) {
    // Returning the mark itself leaves ?1 and ?2 in place for run() to bind.
    std::string sql = honest_sql(
        t, v, w, [](const std::string&, std::string_view mark) { return std::string(mark); });
    const std::string concat = "CONCAT('%', ?1, '%')";
    // The LIKE template isn't bare, so its ?1 is never written out as a number and this exact text
    // is still there to be found.
    if (auto at = sql.find(concat); at != std::string::npos) {
        sql.replace(at, concat.size(), "'%' || ?1 || '%'");
    }
    return sql;
}

TEST_F(SqliteInjection, ResolvedQueriesReturnOnlyHonestRows) {
    for (const Template& t : kTemplates) {
        for (const auto& [v, w] : kPayloads) {
            SCOPED_TRACE(t.sql + "  v=«" + v + "» w=«" + w + "»");
            const nlohmann::ordered_json params = {{"v", v}, {"w", w}};
            const std::string resolved = resolve_sql(t.sql, params, SqlDialect::Sqlite);
            SCOPED_TRACE("resolved: " + resolved);
            const auto honest = run(sqlite_honest(t, v, w), {v, w});
            ASSERT_TRUE(honest);
            const auto got = run(resolved, {});
            // The honest query binds a list payload as one value, so the resolved one may be
            // refused or return fewer rows, but no extra ones.
            if (t.bare && (is_list_payload(v) || is_list_payload(w))) {
                if (got) {
                    for (int id : *got) EXPECT_TRUE(honest->contains(id)) << "extra row " << id;
                }
                continue;
            }
            // Outside the list cases a refusal is a failure too, even for a number in a bare
            // context.
            ASSERT_TRUE(got) << sqlite3_errmsg(db_.get());
            EXPECT_EQ(*got, *honest);
        }
    }
    // The table is whole after every payload.
    EXPECT_EQ(run("SELECT id FROM people", {})->size(), kRows.size());
}

}  // namespace
}  // namespace tbn::engine
