#include "demo/demo_specs.h"

namespace tbn::demo {

namespace {

struct DatasetRow {
    std::string_view name, query_sql, return_type, english, chinese;
    bool year, department;
};

constexpr DatasetRow kDatasets[] = {
    {"total_revenue", "SELECT SUM(revenue) as total_revenue FROM sales WHERE year = {%= year %}",
     "single_value", "Total revenue for a given year", "指定年份的总收入", true, false},
    {"revenue_summary",
     "SELECT SUM(revenue) as total_revenue, SUM(profit) as total_profit, COUNT(*) as "
     "transaction_count FROM sales WHERE year = {%= year %}",
     "single_row", "Revenue summary", "收入汇总（总收入/总利润/交易笔数）", true, false},
    {"quarterly_sales",
     "SELECT quarter, SUM(revenue) as revenue, SUM(profit) as profit,round(SUM(profit)/"
     "SUM(revenue)*100,2) as margin FROM sales WHERE year = {%= year %} GROUP BY quarter ORDER "
     "BY quarter",
     "multi_row", "Quarterly sales breakdown", "按季度销售明细", true, false},
    {"sales_by_region",
     "SELECT region, SUM(revenue) as revenue, SUM(profit) as profit FROM sales WHERE year = {%= "
     "year %} GROUP BY region ORDER BY revenue DESC",
     "multi_row", "Sales by region", "按区域销售额", true, false},
    {"top_product_revenue",
     "SELECT product_name, SUM(revenue) as total_rev FROM sales WHERE year = {%= year %} GROUP "
     "BY product_name ORDER BY total_rev DESC LIMIT 1",
     "single_row", "Top product by revenue", "收入最高的产品", true, false},
    {"avg_profit_margin",
     "SELECT AVG(profit * 1.0 / revenue) as avg_margin FROM sales WHERE year = {%= year %} AND "
     "revenue > 0",
     "single_value", "Average profit margin", "平均利润率", true, false},
    {"yoy_revenue",
     "SELECT (a.total_rev - b.total_rev) as yoy_change, (a.total_rev - b.total_rev) * 1.0 / "
     "b.total_rev as yoy_rate FROM (SELECT SUM(revenue) as total_rev FROM sales WHERE year = {%= "
     "year %}) a, (SELECT SUM(revenue) as total_rev FROM sales WHERE year = {%= year %} - 1) b",
     "single_row", "Year-over-year revenue change", "同比收入变化", true, false},
    {"employee_list",
     "SELECT name, department, position, salary FROM employees ORDER BY department, name",
     "multi_row", "Employee list", "员工列表", false, false},
    {"kpi_monthly",
     "SELECT month, total_revenue, total_profit, new_customers, churn_rate, satisfaction_score "
     "FROM monthly_kpi WHERE year = {%= year %} ORDER BY month",
     "multi_row", "Monthly KPI data", "月度KPI数据", true, false},
    {"product_ranking",
     "SELECT product_name, total_revenue, rank, prev_rank FROM product_ranking WHERE year = {%= "
     "year %} ORDER BY rank",
     "multi_row", "Product ranking", "产品排名", true, false},
    {"regional_performance",
     "SELECT region, revenue, profit, growth_rate, market_share FROM regional_summary WHERE year "
     "= {%= year %} ORDER BY revenue DESC",
     "multi_row", "Regional performance", "区域业绩表现", true, false},
    {"employee_salary_rank",
     "SELECT name, department, salary, bonus, salary + bonus as total_comp FROM employees ORDER "
     "BY total_comp DESC",
     "multi_row", "Employee salary ranking", "员工薪资排名", false, false},
    {"transaction_count", "SELECT COUNT(*) as cnt FROM sales WHERE year = {%= year %}",
     "single_value", "Transaction count", "交易笔数", true, false},
    {"total_profit_sum", "SELECT SUM(profit) as total_profit FROM sales WHERE year = {%= year %}",
     "single_value", "Total profit", "总利润", true, false},
    {"monthly_revenue_h",
     "SELECT 'Revenue' as metric, SUM(CASE WHEN month=1 THEN revenue ELSE 0 END) as m1, SUM(CASE "
     "WHEN month=2 THEN revenue ELSE 0 END) as m2, SUM(CASE WHEN month=3 THEN revenue ELSE 0 END) "
     "as m3, SUM(CASE WHEN month=4 THEN revenue ELSE 0 END) as m4, SUM(CASE WHEN month=5 THEN "
     "revenue ELSE 0 END) as m5, SUM(CASE WHEN month=6 THEN revenue ELSE 0 END) as m6 FROM sales "
     "WHERE year = {%= year %}",
     "single_row", "Monthly revenue (horizontal)", "月度收入（水平扩展）", true, false},
    {"product_names",
     "SELECT DISTINCT product_name FROM sales WHERE year = {%= year %} ORDER BY product_name",
     "multi_row", "Product name list", "产品名称列表", true, false},
    {"filtered_employee",
     "SELECT name, department, position, salary FROM employees WHERE department = '{%= "
     "department %}' ORDER BY name",
     "multi_row", "Filtered employees by department", "按部门筛选员工", false, true},
};

struct TemplateRow {
    DemoTemplateSpec english, chinese;
};

constexpr TemplateRow kTemplates[] = {
    {{"en/templates/02_Regional_Performance.xlsx", "02 Regional Performance",
      "Regional performance report demo"},
     {"cn/templates/02_区域业绩报表.xlsx", "02 区域业绩报表", "各区域收入/利润/增长率演示"}},
    {{"en/templates/03_Product_Ranking.xlsx", "03 Product Ranking", "Product ranking report demo"},
     {"cn/templates/03_产品排名报表.xlsx", "03 产品排名报表", "产品收入排名与升降演示"}},
    {{"en/templates/04_Employee_Report.xlsx", "04 Employee Report", "Employee report demo"},
     {"cn/templates/04_员工报表.xlsx", "04 员工报表", "员工列表与薪资构成演示"}},
    {{"en/templates/05_KPI_Dashboard.xlsx", "05 KPI Dashboard", "Monthly KPI dashboard demo"},
     {"cn/templates/05_KPI仪表盘.xlsx", "05 KPI仪表盘", "月度KPI仪表盘演示"}},
    {{"en/templates/06_All_Features_Demo.xlsx", "06 All Features Demo", "All marker features demo"},
     {"cn/templates/06_全功能演示.xlsx", "06 全功能演示", "全部标记功能演示模板"}},
    {{"en/templates/07_Department_Report.xlsx", "07 Department Report",
      "Filtered employees by department demo"},
     {"cn/templates/07_部门报表.xlsx", "07 部门报表", "按部门筛选员工演示"}},
};

}  // namespace

std::vector<DemoDatasetSpec> demo_dataset_specs(bool english) {
    std::vector<DemoDatasetSpec> specs;
    for (const auto& d : kDatasets)
        specs.push_back({d.name, d.query_sql, d.return_type, english ? d.english : d.chinese,
                         d.year, d.department});
    return specs;
}

std::vector<DemoTemplateSpec> demo_template_specs(bool english) {
    std::vector<DemoTemplateSpec> specs;
    for (const auto& t : kTemplates) specs.push_back(english ? t.english : t.chinese);
    return specs;
}

std::string_view asset_file_name(std::string_view asset_path) {
    auto slash = asset_path.rfind('/');
    return slash == std::string_view::npos ? asset_path : asset_path.substr(slash + 1);
}

}  // namespace tbn::demo
