/*
 * Holds both editions' demo records side by side in constant tables and copies out one language at
 * a time. Since both lists come from the same rows in the same order, the switch can pair datasets
 * by name and templates by index.
 */
#include "demo/demo_specs.h"

#include "store/demo_queries.h"

namespace tbn::demo {

namespace {

// The query of each lies in the store, by name.
struct DatasetRow {
    // The two flags are passed on in the record: employee_list sets neither, filtered_employee
    // only the department.
    std::string_view name, return_type, english, chinese;
    bool year, department;
    // When a row leaves this out it takes the row's own return_type, which must be declared
    // earlier for that. Only monthly_revenue_h differs: "multi_row" here, "single_row" in the
    // other edition.
    std::string_view other_return_type = return_type;  // as the Chinese edition seeded it
};

// A name is also the key for the store's query and for finding seeded rows, so changing one here
// alone breaks both lookups.
constexpr DatasetRow kDatasets[] = {
    {"total_revenue", "single_value", "Total revenue for a given year", "指定年份的总收入", true,
     false},
    {"revenue_summary", "single_row", "Revenue summary", "收入汇总（总收入/总利润/交易笔数）", true,
     false},
    {"quarterly_sales", "multi_row", "Quarterly sales breakdown", "按季度销售明细", true, false},
    {"sales_by_region", "multi_row", "Sales by region", "按区域销售额", true, false},
    {"top_product_revenue", "single_row", "Top product by revenue", "收入最高的产品", true, false},
    {"avg_profit_margin", "single_value", "Average profit margin", "平均利润率", true, false},
    {"yoy_revenue", "single_row", "Year-over-year revenue change", "同比收入变化", true, false},
    {"employee_list", "multi_row", "Employee list", "员工列表", false, false},
    {"kpi_monthly", "multi_row", "Monthly KPI data", "月度KPI数据", true, false},
    {"product_ranking", "multi_row", "Product ranking", "产品排名", true, false},
    {"regional_performance", "multi_row", "Regional performance", "区域业绩表现", true, false},
    {"employee_salary_rank", "multi_row", "Employee salary ranking", "员工薪资排名", false, false},
    {"transaction_count", "single_value", "Transaction count", "交易笔数", true, false},
    {"total_profit_sum", "single_value", "Total profit", "总利润", true, false},
    {"monthly_revenue_h", "multi_row", "Monthly revenue (horizontal)", "月度收入（水平扩展）", true,
     false, "single_row"},
    {"product_names", "multi_row", "Product name list", "产品名称列表", true, false},
    {"filtered_employee", "multi_row", "Filtered employees by department", "按部门筛选员工", false,
     true},
};

// Both languages of one workbook share a row, so neither list can gain or lose an entry alone.
struct TemplateRow {
    DemoTemplateSpec english, chinese;
};

// Paths must equal the asset table's entries exactly. The part after the last slash also
// identifies the template's database row, so a changed file name makes seeded content look
// missing.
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

// The name and the flags are the same for both languages; query, return type and description are
// chosen by the argument.
std::vector<DemoDatasetSpec> demo_dataset_specs(bool english) {
    std::vector<DemoDatasetSpec> specs;
    for (const auto& d : kDatasets)
        specs.push_back(
            {d.name,
             english ? store::demo_dataset_query(d.name) : store::other_edition_demo_query(d.name),
             english ? d.return_type : d.other_return_type, english ? d.english : d.chinese, d.year,
             d.department});
    return specs;
}

// The records view string literals, so they stay valid after the vector is gone.
std::vector<DemoTemplateSpec> demo_template_specs(bool english) {
    std::vector<DemoTemplateSpec> specs;
    for (const auto& t : kTemplates) specs.push_back(english ? t.english : t.chinese);
    return specs;
}

// Returns a view into the argument, valid only as long as its characters are.
// "en/templates/03_Product_Ranking.xlsx" gives "03_Product_Ranking.xlsx"; text without a slash
// comes back whole, and a backslash does not separate.
std::string_view asset_file_name(std::string_view asset_path) {
    auto slash = asset_path.rfind('/');
    return slash == std::string_view::npos ? asset_path : asset_path.substr(slash + 1);
}

}  // namespace tbn::demo
