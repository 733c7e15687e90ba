/*
 * Looks up the SQL text of a demo dataset by name in two constant tables. The first holds the
 * default queries, the second only those that differ in the other edition, and a lookup there
 * falls back to the first. A name found in neither gives an empty view. The `{%= year %}` and `{%=
 * department %}` marks are returned as they stand and have to be filled in before the SQL can run.
 */
#include "store/demo_queries.h"

#include <algorithm>
#include <iterator>
#include <span>

namespace tbn::store {
namespace {

// Both views point at string literals, so a query handed out stays valid for the whole run.
struct NamedQuery {
    std::string_view name, query_sql;
};

// `yoy_revenue` sets the year against the one before it: with sums of 120 and 100 it gives a
// change of 20 and a rate of 0.2. The factor 1.0 there and in `avg_profit_margin` forces a real
// division; on integers the same rate would come out as 0.
constexpr NamedQuery kQueries[] = {
    {"total_revenue", "SELECT SUM(revenue) as total_revenue FROM sales WHERE year = {%= year %}"},
    {"revenue_summary",
     "SELECT SUM(revenue) as total_revenue, SUM(profit) as total_profit, COUNT(*) as "
     "transaction_count FROM sales WHERE year = {%= year %}"},
    {"quarterly_sales",
     "SELECT quarter, SUM(revenue) as revenue, SUM(profit) as profit,round(SUM(profit)/"
     "SUM(revenue)*100,2) as margin FROM sales WHERE year = {%= year %} GROUP BY quarter ORDER "
     "BY quarter"},
    {"sales_by_region",
     "SELECT region, SUM(revenue) as revenue, SUM(profit) as profit FROM sales WHERE year = {%= "
     "year %} GROUP BY region ORDER BY revenue DESC"},
    {"top_product_revenue",
     "SELECT product_name, SUM(revenue) as total_rev FROM sales WHERE year = {%= year %} GROUP "
     "BY product_name ORDER BY total_rev DESC LIMIT 1"},
    {"avg_profit_margin",
     "SELECT AVG(profit * 1.0 / revenue) as avg_margin FROM sales WHERE year = {%= year %} AND "
     "revenue > 0"},
    {"yoy_revenue",
     "SELECT (a.total_rev - b.total_rev) as yoy_change, (a.total_rev - b.total_rev) * 1.0 / "
     "b.total_rev as yoy_rate FROM (SELECT SUM(revenue) as total_rev FROM sales WHERE year = {%= "
     "year %}) a, (SELECT SUM(revenue) as total_rev FROM sales WHERE year = {%= year %} - 1) b"},
    {"employee_list",
     "SELECT name, department, position, salary FROM employees ORDER BY department, name"},
    {"kpi_monthly",
     "SELECT month, total_revenue, total_profit, new_customers, churn_rate, satisfaction_score "
     "FROM monthly_kpi WHERE year = {%= year %} ORDER BY month"},
    {"product_ranking",
     "SELECT product_name, total_revenue, rank, prev_rank FROM product_ranking WHERE year = {%= "
     "year %} ORDER BY rank"},
    {"regional_performance",
     "SELECT region, revenue, profit, growth_rate, market_share FROM regional_summary WHERE year "
     "= {%= year %} ORDER BY revenue DESC"},
    {"employee_salary_rank",
     "SELECT name, department, salary, bonus, salary + bonus as total_comp FROM employees ORDER "
     "BY total_comp DESC"},
    {"transaction_count", "SELECT COUNT(*) as cnt FROM sales WHERE year = {%= year %}"},
    {"total_profit_sum", "SELECT SUM(profit) as total_profit FROM sales WHERE year = {%= year %}"},
    {"monthly_revenue_h",
     "SELECT month, SUM(revenue) as revenue FROM sales WHERE year = {%= year %} AND month <= 6 "
     "GROUP BY month ORDER BY month"},
    {"product_names",
     "SELECT DISTINCT product_name FROM sales WHERE year = {%= year %} ORDER BY product_name"},
    {"filtered_employee",
     "SELECT name, department, position, salary FROM employees WHERE department = '{%= "
     "department %}' ORDER BY name"},
};

// The Chinese edition's queries where they differ: one row of six months, which a horizontal
// section writes down one column.
constexpr NamedQuery kOtherEditionQueries[] = {
    {"monthly_revenue_h",
     "SELECT 'Revenue' as metric, SUM(CASE WHEN month=1 THEN revenue ELSE 0 END) as m1, SUM(CASE "
     "WHEN month=2 THEN revenue ELSE 0 END) as m2, SUM(CASE WHEN month=3 THEN revenue ELSE 0 END) "
     "as m3, SUM(CASE WHEN month=4 THEN revenue ELSE 0 END) as m4, SUM(CASE WHEN month=5 THEN "
     "revenue ELSE 0 END) as m5, SUM(CASE WHEN month=6 THEN revenue ELSE 0 END) as m6 FROM sales "
     "WHERE year = {%= year %}"},
};

// Compares the `name` field alone and stops at the first match, so names must be unique within a
// table. An empty view stands for no match, so an entry must not have an empty query.
std::string_view find_query(std::span<const NamedQuery> queries, std::string_view name) {
    const auto found = std::ranges::find(queries, name, &NamedQuery::name);
    return found == queries.end() ? std::string_view() : found->query_sql;
}

}  // namespace

std::string_view demo_dataset_query(std::string_view name) {
    return find_query(kQueries, name);
}

std::string_view other_edition_demo_query(std::string_view name) {
    // `monthly_revenue_h` is in the second table, so its one-row form is returned; `total_revenue`
    // is not, so its default query is; an unknown name is empty in both.
    const std::string_view other = find_query(kOtherEditionQueries, name);
    return other.empty() ? demo_dataset_query(name) : other;
}

}  // namespace tbn::store
