/*
 * Builds a fresh SQLite file from DemoRows: write_demo_database removes the old file, opens a new
 * one, runs kSchema and lets insert_rows fill the five tables inside one transaction. The SQL
 * steps return a Result, and the first failure ends the run with its message. An INSERT names its
 * columns, so its column list, placeholders and argument list have to change together with the
 * CREATE TABLE in kSchema.
 */
#include "demo_database.h"

#include <sqlite3.h>

#include "store/db.h"

namespace tbn::demo_assets {

namespace {

constexpr const char* kSchema = R"(
PRAGMA page_size=4096;
PRAGMA encoding='UTF-8';
PRAGMA journal_mode=DELETE;
CREATE TABLE sales (id INTEGER PRIMARY KEY, year INTEGER, quarter TEXT, month INTEGER,
 region TEXT, product_category TEXT, product_name TEXT, units_sold INTEGER, revenue REAL,
 cost REAL, profit REAL);
CREATE TABLE employees (id INTEGER PRIMARY KEY, name TEXT, department TEXT, position TEXT,
 hire_year INTEGER, salary REAL, bonus REAL, performance_rating TEXT);
CREATE TABLE monthly_kpi (id INTEGER PRIMARY KEY, year INTEGER, month INTEGER,
 total_revenue REAL, total_cost REAL, total_profit REAL, new_customers INTEGER,
 churn_rate REAL, satisfaction_score REAL);
CREATE TABLE regional_summary (id INTEGER PRIMARY KEY, year INTEGER, region TEXT, revenue REAL,
 profit REAL, growth_rate REAL, market_share REAL);
CREATE TABLE product_ranking (id INTEGER PRIMARY KEY, year INTEGER, product_name TEXT,
 total_revenue REAL, total_units INTEGER, rank INTEGER, prev_rank INTEGER);
)";

// Binds args by position: the first goes to ?1, the second to ?2. What execute yields on success
// is dropped, and an error is rebuilt from its message alone.
Result<> insert(store::Db& db, const char* sql, const std::vector<SqlArg>& args) {
    auto done = db.execute(sql, args);
    if (!done) return fail(done.error().message);
    return {};
}

Result<> insert_rows(store::Db& db, const DemoRows& rows) {
    // SaleRow has no profit field, so it is computed in the argument list: revenue 180000 with
    // cost 108000 stores 72000.
    for (const auto& s : rows.sales)
        if (auto ok = insert(
                db,
                "INSERT INTO sales (year, quarter, month, region, product_category, "
                "product_name, units_sold, revenue, cost, profit) "
                "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)",
                {std::int64_t{s.year}, s.quarter, std::int64_t{s.month}, s.region, s.category,
                 s.product, std::int64_t{s.units}, s.revenue, s.cost, s.revenue - s.cost});
            !ok)
            return ok;
    for (const auto& e : rows.employees)
        if (auto ok = insert(db,
                             "INSERT INTO employees (name, department, position, hire_year, "
                             "salary, bonus, performance_rating) VALUES (?1,?2,?3,?4,?5,?6,?7)",
                             {e.name, e.department, e.position, std::int64_t{e.hire_year}, e.salary,
                              e.bonus, e.rating});
            !ok)
            return ok;
    // Unlike for sales, the profit comes ready from the row.
    for (const auto& k : rows.kpis)
        if (auto ok =
                insert(db,
                       "INSERT INTO monthly_kpi (year, month, total_revenue, total_cost, "
                       "total_profit, new_customers, churn_rate, satisfaction_score) "
                       "VALUES (?1,?2,?3,?4,?5,?6,?7,?8)",
                       {std::int64_t{k.year}, std::int64_t{k.month}, k.revenue, k.cost, k.profit,
                        std::int64_t{k.new_customers}, k.churn_rate, k.satisfaction});
            !ok)
            return ok;
    for (const auto& r : rows.regions)
        if (auto ok = insert(db,
                             "INSERT INTO regional_summary (year, region, revenue, profit, "
                             "growth_rate, market_share) VALUES (?1,?2,?3,?4,?5,?6)",
                             {std::int64_t{r.year}, r.region, r.revenue, r.profit, r.growth_rate,
                              r.market_share});
            !ok)
            return ok;
    for (const auto& r : rows.rankings)
        if (auto ok = insert(db,
                             "INSERT INTO product_ranking (year, product_name, total_revenue, "
                             "total_units, rank, prev_rank) VALUES (?1,?2,?3,?4,?5,?6)",
                             {std::int64_t{r.year}, r.product, r.revenue, std::int64_t{r.units},
                              std::int64_t{r.rank}, std::int64_t{r.prev_rank}});
            !ok)
            return ok;
    return {};
}

}  // namespace

Result<> write_demo_database(const std::filesystem::path& path, const DemoRows& rows) {
    std::error_code ec;
    // The error_code overload does not throw, and a file that is absent counts as no error. An old
    // demo database left in place would make CREATE TABLE fail, since its tables exist.
    std::filesystem::remove(path, ec);
    sqlite3* handle = nullptr;
    if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and a null one means it could
        // not allocate it. The message belongs to the handle, so it is copied before the close;
        // closing null does nothing.
        std::string message = handle ? sqlite3_errmsg(handle) : "out of memory";
        sqlite3_close(handle);
        return fail(path.string() + ": " + message);
    }
    store::OwnConnection db{store::Connection(handle)};
    if (auto ok = db.exec_script(kSchema); !ok) return ok;
    // Without BEGIN, SQLite would commit after each INSERT. If a row fails, COMMIT is not reached
    // and no rows are kept, but the file and its empty tables remain, as they were created before
    // the transaction.
    if (auto ok = db.exec_script("BEGIN"); !ok) return ok;
    if (auto ok = insert_rows(db, rows); !ok) return ok;
    return db.exec_script("COMMIT");
}

}  // namespace tbn::demo_assets
