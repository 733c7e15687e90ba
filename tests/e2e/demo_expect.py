"""What the demo content must hold: the dataset table, the template table and the layouts of
the English workbooks, written out independently of the program's own tables."""

YEAR = "year"
DEPT = "department"

DATASETS = [
    ("total_revenue", "single_value", YEAR, "Total revenue for a given year", "指定年份的总收入",
     "SELECT SUM(revenue) as total_revenue FROM sales WHERE year = {%= year %}"),
    ("revenue_summary", "single_row", YEAR, "Revenue summary", "收入汇总（总收入/总利润/交易笔数）",
     "SELECT SUM(revenue) as total_revenue, SUM(profit) as total_profit, COUNT(*) as transaction_count FROM sales WHERE year = {%= year %}"),
    ("quarterly_sales", "multi_row", YEAR, "Quarterly sales breakdown", "按季度销售明细",
     "SELECT quarter, SUM(revenue) as revenue, SUM(profit) as profit,round(SUM(profit)/SUM(revenue)*100,2) as margin FROM sales WHERE year = {%= year %} GROUP BY quarter ORDER BY quarter"),
    ("sales_by_region", "multi_row", YEAR, "Sales by region", "按区域销售额",
     "SELECT region, SUM(revenue) as revenue, SUM(profit) as profit FROM sales WHERE year = {%= year %} GROUP BY region ORDER BY revenue DESC"),
    ("top_product_revenue", "single_row", YEAR, "Top product by revenue", "收入最高的产品",
     "SELECT product_name, SUM(revenue) as total_rev FROM sales WHERE year = {%= year %} GROUP BY product_name ORDER BY total_rev DESC LIMIT 1"),
    ("avg_profit_margin", "single_value", YEAR, "Average profit margin", "平均利润率",
     "SELECT AVG(profit * 1.0 / revenue) as avg_margin FROM sales WHERE year = {%= year %} AND revenue > 0"),
    ("yoy_revenue", "single_row", YEAR, "Year-over-year revenue change", "同比收入变化",
     "SELECT (a.total_rev - b.total_rev) as yoy_change, (a.total_rev - b.total_rev) * 1.0 / b.total_rev as yoy_rate FROM (SELECT SUM(revenue) as total_rev FROM sales WHERE year = {%= year %}) a, (SELECT SUM(revenue) as total_rev FROM sales WHERE year = {%= year %} - 1) b"),
    ("employee_list", "multi_row", None, "Employee list", "员工列表",
     "SELECT name, department, position, salary FROM employees ORDER BY department, name"),
    ("kpi_monthly", "multi_row", YEAR, "Monthly KPI data", "月度KPI数据",
     "SELECT month, total_revenue, total_profit, new_customers, churn_rate, satisfaction_score FROM monthly_kpi WHERE year = {%= year %} ORDER BY month"),
    ("product_ranking", "multi_row", YEAR, "Product ranking", "产品排名",
     "SELECT product_name, total_revenue, rank, prev_rank FROM product_ranking WHERE year = {%= year %} ORDER BY rank"),
    ("regional_performance", "multi_row", YEAR, "Regional performance", "区域业绩表现",
     "SELECT region, revenue, profit, growth_rate, market_share FROM regional_summary WHERE year = {%= year %} ORDER BY revenue DESC"),
    ("employee_salary_rank", "multi_row", None, "Employee salary ranking", "员工薪资排名",
     "SELECT name, department, salary, bonus, salary + bonus as total_comp FROM employees ORDER BY total_comp DESC"),
    ("transaction_count", "single_value", YEAR, "Transaction count", "交易笔数",
     "SELECT COUNT(*) as cnt FROM sales WHERE year = {%= year %}"),
    ("total_profit_sum", "single_value", YEAR, "Total profit", "总利润",
     "SELECT SUM(profit) as total_profit FROM sales WHERE year = {%= year %}"),
    ("monthly_revenue_h", "multi_row", YEAR, "Monthly revenue (horizontal)", "月度收入（水平扩展）",
     "SELECT month, SUM(revenue) as revenue FROM sales WHERE year = {%= year %} AND month <= 6 GROUP BY month ORDER BY month"),
    ("product_names", "multi_row", YEAR, "Product name list", "产品名称列表",
     "SELECT DISTINCT product_name FROM sales WHERE year = {%= year %} ORDER BY product_name"),
    ("filtered_employee", "multi_row", DEPT, "Filtered employees by department", "按部门筛选员工",
     "SELECT name, department, position, salary FROM employees WHERE department = '{%= department %}' ORDER BY name"),
]

# What a Chinese edition seeded where it differs: (query, return type). Its one row of six
# months is what the horizontal sections wrote down one column.
CHINESE_DATASETS = {
    "monthly_revenue_h": (
        "SELECT 'Revenue' as metric, SUM(CASE WHEN month=1 THEN revenue ELSE 0 END) as m1, SUM(CASE WHEN month=2 THEN revenue ELSE 0 END) as m2, SUM(CASE WHEN month=3 THEN revenue ELSE 0 END) as m3, SUM(CASE WHEN month=4 THEN revenue ELSE 0 END) as m4, SUM(CASE WHEN month=5 THEN revenue ELSE 0 END) as m5, SUM(CASE WHEN month=6 THEN revenue ELSE 0 END) as m6 FROM sales WHERE year = {%= year %}",
        "single_row"),
}

# (English file, name, description, Chinese file, name, description)
TEMPLATES = [
    ("02_Regional_Performance.xlsx", "02 Regional Performance", "Regional performance report demo",
     "02_区域业绩报表.xlsx", "02 区域业绩报表", "各区域收入/利润/增长率演示"),
    ("03_Product_Ranking.xlsx", "03 Product Ranking", "Product ranking report demo",
     "03_产品排名报表.xlsx", "03 产品排名报表", "产品收入排名与升降演示"),
    ("04_Employee_Report.xlsx", "04 Employee Report", "Employee report demo",
     "04_员工报表.xlsx", "04 员工报表", "员工列表与薪资构成演示"),
    ("05_KPI_Dashboard.xlsx", "05 KPI Dashboard", "Monthly KPI dashboard demo",
     "05_KPI仪表盘.xlsx", "05 KPI仪表盘", "月度KPI仪表盘演示"),
    ("06_All_Features_Demo.xlsx", "06 All Features Demo", "All marker features demo",
     "06_全功能演示.xlsx", "06 全功能演示", "全部标记功能演示模板"),
    ("07_Department_Report.xlsx", "07 Department Report", "Filtered employees by department demo",
     "07_部门报表.xlsx", "07 部门报表", "按部门筛选员工演示"),
]

T, H, TB, C, P = "title", "header", "table", "caption", "plain"

# English workbooks: sheet, columns wide, width, merged title, {cell: (role, text)}; the
# corrected labels of this edition included.
LAYOUTS = {
    "02_Regional_Performance.xlsx": ("Regional Performance", "ABCDE", 18.71, "A1:E1", {
        "A1": (T, "Regional Performance Report - Total Revenue {% total_revenue %}"),
        "A3": (H, "Region"), "B3": (H, "Revenue"), "C3": (H, "Profit"),
        "D3": (H, "Growth Rate"), "E3": (H, "Market Share"),
        "A4": (TB, "{% regional_performance vfill %}"),
        "A7": (C, "Filtered (revenue > 300000):"),
        "A8": (P, "{% regional_performance.FILTER(revenue > 300000) vfill %}")}),
    "03_Product_Ranking.xlsx": ("Product Ranking", "ABCDE", 18.75, "A1:E1", {
        "A1": (T, "Product Ranking Report"),
        "A3": (H, "Product"), "B3": (H, "Revenue"), "C3": (H, "Rank"), "D3": (H, "Prev Rank"),
        "A4": (TB, "{% product_ranking vfill %}"),
        "G11": (C, "Monthly Revenue Pivot (Horizontal Expand):"),
        "G12": (P, "{% monthly_revenue_h hfill %}")}),
    "04_Employee_Report.xlsx": ("Employee Report", "ABCDEF", 22.75, "A1:F1", {
        "A1": (T, "Employee Compensation Report"),
        "A3": (H, "Name"), "B3": (H, "Position"), "C3": (H, "Salary"),
        "E3": (H, "Name (by rank)"), "F3": (H, "Total Compensation"),
        "A4": (TB, '{% employee_list.COLUMN("name,position,salary") vfill %}'),
        "E4": (TB, '{% employee_salary_rank.COLUMN("name,total_comp") %}'),
        "A7": (P, "Top Earner:"), "B7": (P, '{%= employee_salary_rank.value("name") %}'),
        "A8": (P, "Highest Compensation:"),
        "B8": (P, '{%= employee_salary_rank.value("total_comp") %}'),
        "A10": (P, "Top Product (dash):"), "B10": (P, "{% top_product_revenue dash %}"),
        "A11": (P, "Top Product Name:"),
        "B11": (P, '{% top_product_revenue.value("product_name") %}'),
        "A13": (H, "No"), "B13": (H, "Name"), "C13": (H, "Department"),
        "D13": (H, "Position"), "E13": (H, "Salary"),
        "A14": (TB, "{% employee_list.AddNo vfill %}")}),
    "05_KPI_Dashboard.xlsx": ("KPI Dashboard", "ABCDEF", 18.71, "A1:F1", {
        "A1": (T, "Monthly KPI Dashboard"),
        "A3": (H, "Month"), "B3": (H, "Revenue"), "C3": (H, "Profit"),
        "D3": (H, "New Customers"), "E3": (H, "Churn Rate"), "F3": (H, "Satisfaction"),
        "A4": (TB, "{% kpi_monthly vfill %}"),
        "A22": (P, "Total Revenue:"), "B22": (P, "{% total_revenue %}"),
        "A23": (P, "Total Profit:"), "B23": (P, "{% total_profit_sum %}"),
        "A24": (P, "Transaction Count:"), "B24": (P, "{% transaction_count %}"),
        "A25": (P, "Avg Margin (rounded):"), "B25": (P, "{% avg_profit_margin.TRIMROUND(2) %}"),
        "A27": (P, "Revenue (thousands):"), "B27": (P, "{% total_revenue.MULTI(0.001) %}"),
        "A28": (P, "Average monthly profit:"), "B28": (P, "{% total_profit_sum.DIV(12) %}"),
        "A30": (P, "Products sold:"), "B30": (P, "{% product_names.ListText %}")}),
    "06_All_Features_Demo.xlsx": ("All Features Demo", "ABCDE", 25.75, "A1:E1", {
        "A1": (T, "Tabulon - Complete Feature Demonstration"),
        "A3": (C, "1. Single Value (no expand)"),
        "A4": (P, "Total Revenue"), "B4": (P, "{% total_revenue %}"),
        "A5": (P, "Empty value (dash)"), "B5": (P, "{% total_revenue dash %}"),
        "A6": (P, "Empty value (zero)"), "B6": (P, "{% total_revenue zero %}"),
        "A7": (P, "Empty value (custom)"), "B7": (P, '{% total_revenue.EMPTY("No data") %}'),
        "A8": (P, "TRIMROUND (2 decimals)"), "B8": (P, "{% avg_profit_margin.TRIMROUND(2) %}"),
        "A9": (P, "MULTI (thousands)"), "B9": (P, "{% total_revenue.MULTI(0.001) %}"),
        "A10": (P, "DIV (per month)"), "B10": (P, "{% total_revenue.DIV(12) %}"),
        "A12": (C, "2. Value Reference ({%= %})"),
        "A13": (P, "Top Product Name"),
        "B13": (P, '{%= top_product_revenue.value("product_name") %}'),
        "A14": (P, "Top Product Revenue"),
        "B14": (P, '{%= top_product_revenue.value("total_rev") %}'),
        "A16": (C, "3. Vertical Fill (vfill)"),
        "A17": (H, "Quarter"), "B17": (H, "Revenue"), "C17": (H, "Profit"),
        "D17": (H, "Margin (%)"),
        "A18": (TB, "{% quarterly_sales vfill %}"),
        "A21": (C, "4. Vertical Expand (v)"),
        "A22": (H, "Region"), "B22": (H, "Revenue"), "C22": (H, "Profit"),
        "D22": (H, "Growth Rate"), "E22": (H, "Market Share"),
        "A23": (TB, "{% regional_performance v %}"),
        "A26": (C, "5. FILTER + Vertical Expand"),
        "A27": (H, "Product"), "B27": (H, "Revenue"), "C27": (H, "Rank"), "D27": (H, "Prev Rank"),
        "A28": (TB, "{% product_ranking.FILTER(rank <= 3) vfill %}"),
        "A31": (C, "6. COLUMN Projection"),
        "A32": (H, "Name"), "B32": (H, "Position"), "C32": (H, "Salary"),
        "A33": (TB, '{% employee_list.COLUMN("name,position,salary") vfill %}'),
        "E36": (C, "7. Horizontal Expand (h)"), "E37": (P, "{% monthly_revenue_h h %}"),
        "A39": (C, "8. ListText"), "A40": (P, "Products:"),
        "B40": (P, "{% product_names.ListText %}")}),
    "07_Department_Report.xlsx": ("Department Report", "ABCD", 22.75, "A1:D1", {
        "A1": (T, "Employee Report by Department"),
        "A3": (H, "Name"), "B3": (H, "Department"), "C3": (H, "Position"), "D3": (H, "Salary"),
        "A4": (TB, "{% filtered_employee vfill %}")}),
}

CHINESE_SHEETS = ["区域业绩", "产品排名", "员工报表", "KPI仪表盘", "全功能演示", "部门报表"]
