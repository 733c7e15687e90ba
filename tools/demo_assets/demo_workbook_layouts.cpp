/*
 * Holds the demo workbooks as one bilingual table and hands out the half for the language asked
 * for. pair_layouts keeps each workbook once, with English and Chinese texts side by side, so that
 * positions, roles and widths cannot drift apart between the languages. demo_workbook_layouts
 * walks that table, picks a text per cell and drops the cells whose text is empty. The {% %} tags
 * are plain text to this code; nothing here checks or evaluates them, so a typing error in a tag
 * passes through unnoticed.
 */
#include "demo_workbooks.h"

namespace tbn::demo_assets {

namespace {

// A cell of both languages. A null Chinese text repeats the English one (markers); an empty
// text leaves the cell out of that language, where the English set corrects a false label.
struct PairCell {
    // A1-style position such as "B4". It is parsed when the workbook is written, so a malformed
    // one shows up there and not here.
    const char* ref;
    // Decides the look of the cell and has no influence on its text; a tag may sit in a Table cell
    // or in a Plain one.
    Role role;
    // Must not be null, since it is the text the Chinese set falls back on and its first character
    // is read. Empty means that the English workbook has no such cell.
    const char* en;
    // Null and "" differ: for a tag with null the Chinese workbook gets the same tag, while with
    // "" it gets no cell at that position.
    const char* cn;
};

// One workbook with a single sheet, in both languages. The entries are filled by position, so a
// new field in the middle shifts the values after it; english_last_col stands at the end with a
// default, and the entries that do not need it leave it out.
struct PairLayout {
    const char* file_en;
    const char* file_cn;
    // The sheet names are subject to Excel's rules: at most 31 characters, and no colon, slash,
    // backslash, question mark, asterisk or square brackets.
    const char* sheet_en;
    const char* sheet_cn;
    // Capital letter of the last column under the title: 'E' means the title spans A1 to E1 and
    // columns A to E get the width below. Being one character, it cannot go beyond 'Z'. Cells may
    // lie further right, like G11 in the product ranking, and then keep the default column width.
    char last_col;
    // Shared by the columns from A to the last one, in Excel's unit of character widths.
    double width;
    // The first picks the larger title font, set for the feature demo; the second centres Table
    // cells vertically instead of aligning them to the top, set for the department report. Two
    // bools side by side are easily swapped without any complaint from the compiler.
    bool large_title, middle_tables;
    // Positions must be unique within one language, because the cells are written in list order
    // and a later text would replace an earlier one. The order has no other effect.
    std::vector<PairCell> cells;
    // The English title and widths reach this column instead, when given.
    char english_last_col = 0;
};

using enum Role;

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. C++ guarantees that this first construction happens once, even with several
// threads.
const std::vector<PairLayout>& pair_layouts() {
    // The employee report shows how the two languages part. English leaves out D3 and D4 and
    // places names and totals in E3, F3 and E4; Chinese keeps D3 and D4 and leaves out the other
    // three. The English block reaches column F, hence the 'F' at the end of that entry beside the
    // 'D' for Chinese. When moving such a block, check both languages, as a position that is free
    // in one may be taken in the other.
    static const std::vector<PairLayout> layouts = {
        {"02_Regional_Performance.xlsx",
         "02_区域业绩报表.xlsx",
         "Regional Performance",
         "区域业绩",
         'E',
         18.71,
         false,
         false,
         {
             {"A1", Title, "Regional Performance Report - Total Revenue {% total_revenue %}",
              "区域业绩报表 - 年度 {% total_revenue %}"},
             {"A3", Header, "Region", "区域"},
             {"B3", Header, "Revenue", "收入"},
             {"C3", Header, "Profit", "利润"},
             {"D3", Header, "Growth Rate", "增长率"},
             {"E3", Header, "Market Share", "市场份额"},
             {"A4", Table, "{% regional_performance vfill %}", nullptr},
             {"A7", Caption, "Filtered (revenue > 300000):", "筛选（收入 > 300000）："},
             {"A8", Plain, "{% regional_performance.FILTER(revenue > 300000) vfill %}", nullptr},
         }},
        {"03_Product_Ranking.xlsx",
         "03_产品排名报表.xlsx",
         "Product Ranking",
         "产品排名",
         'E',
         18.75,
         false,
         false,
         {
             {"A1", Title, "Product Ranking Report", "产品排名报表"},
             {"A3", Header, "Product", "产品"},
             {"B3", Header, "Revenue", "收入"},
             {"C3", Header, "Rank", "排名"},
             {"D3", Header, "Prev Rank", "上期排名"},
             {"E3", Header, "", "排名变化"},
             {"A4", Table, "{% product_ranking vfill %}", nullptr},
             {"G11", Caption,
              "Monthly Revenue Pivot (Horizontal Expand):", "月度收入透视（水平扩展）："},
             {"G12", Plain, "{% monthly_revenue_h hfill %}", nullptr},
         }},
        {"04_Employee_Report.xlsx",
         "04_员工报表.xlsx",
         "Employee Report",
         "员工报表",
         'D',
         22.75,
         false,
         false,
         {
             {"A1", Title, "Employee Compensation Report", "员工薪酬报表"},
             {"A3", Header, "Name", "姓名"},
             {"B3", Header, "Position", "职位"},
             {"C3", Header, "Salary", "薪资"},
             // The ranked totals beside the list by department would stand next to other
             // people: in English they form a block of their own, names included.
             {"D3", Header, "", "总薪酬"},
             {"A4", Table, R"({% employee_list.COLUMN("name,position,salary") vfill %})", nullptr},
             {"D4", Table, "", R"({% employee_salary_rank.COLUMN("total_comp") %})"},
             {"E3", Header, "Name (by rank)", ""},
             {"F3", Header, "Total Compensation", ""},
             {"E4", Table, R"({% employee_salary_rank.COLUMN("name,total_comp") %})", ""},
             {"A7", Plain, "Top Earner:", "最高薪资者："},
             {"B7", Plain, R"({%= employee_salary_rank.value("name") %})", nullptr},
             {"A8", Plain, "Highest Compensation:", "最高薪酬："},
             {"B8", Plain, R"({%= employee_salary_rank.value("total_comp") %})", nullptr},
             {"A10", Plain, "Top Product (dash):", "最畅销产品（无数据显示-）："},
             {"B10", Plain, "{% top_product_revenue dash %}", nullptr},
             {"A11", Plain, "Top Product Name:", "最畅销产品名称："},
             {"B11", Plain, R"({% top_product_revenue.value("product_name") %})", nullptr},
             {"A13", Header, "No", "序号"},
             {"B13", Header, "Name", "姓名"},
             {"C13", Header, "Department", "部门"},
             // The numbered list fills five columns; the frozen Chinese workbook labels three.
             {"D13", Header, "Position", ""},
             {"E13", Header, "Salary", ""},
             {"A14", Table, "{% employee_list.AddNo vfill %}", nullptr},
         },
         'F'},
        {"05_KPI_Dashboard.xlsx",
         "05_KPI仪表盘.xlsx",
         "KPI Dashboard",
         "KPI仪表盘",
         'F',
         18.71,
         false,
         false,
         {
             {"A1", Title, "Monthly KPI Dashboard", "月度KPI仪表盘"},
             {"A3", Header, "Month", "月份"},
             {"B3", Header, "Revenue", "收入"},
             {"C3", Header, "Profit", "利润"},
             {"D3", Header, "New Customers", "新增客户"},
             {"E3", Header, "Churn Rate", "流失率"},
             {"F3", Header, "Satisfaction", "满意度"},
             {"A4", Table, "{% kpi_monthly vfill %}", nullptr},
             {"A22", Plain, "Total Revenue:", "总收入："},
             {"B22", Plain, "{% total_revenue %}", nullptr},
             {"A23", Plain, "Total Profit:", "总利润："},
             {"B23", Plain, "{% total_profit_sum %}", nullptr},
             {"A24", Plain, "Transaction Count:", "交易笔数："},
             {"B24", Plain, "{% transaction_count %}", nullptr},
             {"A25", Plain, "Avg Margin (rounded):", "平均利润率（四舍五入）："},
             {"B25", Plain, "{% avg_profit_margin.TRIMROUND(2) %}", nullptr},
             {"A27", Plain, "Revenue (thousands):", "收入（千元）："},
             {"B27", Plain, "{% total_revenue.MULTI(0.001) %}", nullptr},
             {"A28", Plain, "Average monthly profit:", "单笔交易利润："},
             {"B28", Plain, "{% total_profit_sum.DIV(12) %}", nullptr},
             {"A30", Plain, "Products sold:", "已售产品："},
             {"B30", Plain, "{% product_names.ListText %}", nullptr},
         }},
        {"06_All_Features_Demo.xlsx",
         "06_全功能演示.xlsx",
         "All Features Demo",
         "全功能演示",
         'E',
         25.75,
         true,
         false,
         {
             {"A1", Title, "Tabulon - Complete Feature Demonstration", "Tabulon - 完整功能演示"},
             {"A3", Caption, "1. Single Value (no expand)", "1. 单值（不扩展）"},
             {"A4", Plain, "Total Revenue", "总收入"},
             {"B4", Plain, "{% total_revenue %}", nullptr},
             {"A5", Plain, "Empty value (dash)", "空值显示为-（dash）"},
             {"B5", Plain, "{% total_revenue dash %}", nullptr},
             {"A6", Plain, "Empty value (zero)", "空值显示为0（zero）"},
             {"B6", Plain, "{% total_revenue zero %}", nullptr},
             {"A7", Plain, "Empty value (custom)", "空值自定义显示（EMPTY）"},
             {"B7", Plain, R"({% total_revenue.EMPTY("No data") %})",
              R"({% total_revenue.EMPTY("暂无数据") %})"},
             {"A8", Plain, "TRIMROUND (2 decimals)", "TRIMROUND（保留2位小数）"},
             {"B8", Plain, "{% avg_profit_margin.TRIMROUND(2) %}", nullptr},
             {"A9", Plain, "MULTI (thousands)", "MULTI（千元）"},
             {"B9", Plain, "{% total_revenue.MULTI(0.001) %}", nullptr},
             {"A10", Plain, "DIV (per month)", "DIV（月度平均）"},
             {"B10", Plain, "{% total_revenue.DIV(12) %}", nullptr},
             {"A12", Caption, "2. Value Reference ({%= %})", "2. 值引用（{%= %}）"},
             {"A13", Plain, "Top Product Name", "最畅销产品名称"},
             {"B13", Plain, R"({%= top_product_revenue.value("product_name") %})", nullptr},
             {"A14", Plain, "Top Product Revenue", "最畅销产品收入"},
             {"B14", Plain, R"({%= top_product_revenue.value("total_rev") %})", nullptr},
             {"A16", Caption, "3. Vertical Fill (vfill)", "3. 垂直填充（vfill）"},
             {"A17", Header, "Quarter", "季度"},
             {"B17", Header, "Revenue", "收入"},
             {"C17", Header, "Profit", "利润"},
             {"D17", Header, "Margin (%)", ""},
             {"A18", Table, "{% quarterly_sales vfill %}", nullptr},
             {"A21", Caption, "4. Vertical Expand (v)", "4. 垂直扩展（v）"},
             {"A22", Header, "Region", "区域"},
             {"B22", Header, "Revenue", "收入"},
             {"C22", Header, "Profit", "利润"},
             {"D22", Header, "Growth Rate", ""},
             {"E22", Header, "Market Share", ""},
             {"A23", Table, "{% regional_performance v %}", nullptr},
             {"A26", Caption, "5. FILTER + Vertical Expand", "5. FILTER筛选 + 垂直扩展"},
             {"A27", Header, "Product", "产品"},
             {"B27", Header, "Revenue", "收入"},
             {"C27", Header, "Rank", "排名"},
             {"D27", Header, "Prev Rank", ""},
             {"A28", Table, "{% product_ranking.FILTER(rank <= 3) vfill %}", nullptr},
             {"A31", Caption, "6. COLUMN Projection", "6. COLUMN列投影"},
             {"A32", Header, "Name", "姓名"},
             {"B32", Header, "Position", "职位"},
             {"C32", Header, "Salary", "薪资"},
             {"A33", Table, R"({% employee_list.COLUMN("name,position,salary") vfill %})", nullptr},
             {"E36", Caption, "7. Horizontal Expand (h)", "7. 水平扩展（h）"},
             {"E37", Plain, "{% monthly_revenue_h h %}", nullptr},
             {"A39", Caption, "8. ListText", "8. ListText文本列表"},
             {"A40", Plain, "Products:", "产品："},
             {"B40", Plain, "{% product_names.ListText %}", nullptr},
         }},
        {"07_Department_Report.xlsx",
         "07_部门报表.xlsx",
         "Department Report",
         "部门报表",
         'D',
         22.75,
         false,
         true,
         {
             {"A1", Title, "Employee Report by Department", "按部门统计的员工报表"},
             {"A3", Header, "Name", "姓名"},
             {"B3", Header, "Department", "职位"},
             {"C3", Header, "Position", "薪资"},
             {"D3", Header, "Salary", ""},
             {"A4", Table, "{% filtered_employee vfill %}", nullptr},
         }},
    };
    return layouts;
}

}  // namespace

// Returns the layouts in table order, one per workbook. File names, sheet names, title width and
// cell texts depend on the language; roles, column width and the two style flags do not.
std::vector<WorkbookLayout> demo_workbook_layouts(bool english) {
    std::vector<WorkbookLayout> out;
    for (const auto& p : pair_layouts()) {
        // english_last_col is 0 unless given, and 0 counts as absent. The employee report
        // therefore gets 'F' in English and 'D' in Chinese, while the regional report gets 'E' in
        // both.
        WorkbookLayout layout{english ? p.file_en : p.file_cn,
                              english ? p.sheet_en : p.sheet_cn,
                              english && p.english_last_col ? p.english_last_col : p.last_col,
                              p.width,
                              p.large_title,
                              p.middle_tables,
                              {}};
        for (const auto& c : p.cells) {
            // The null test has to come before the text is read in the next step. For A4 of the
            // regional report the Chinese text is null, so both languages receive the same tag;
            // for its A3 they receive "Region" and "区域".
            const char* text = english || c.cn == nullptr ? c.en : c.cn;
            // Skipping an empty text leaves out the style as well, so no blank header cell with a
            // coloured fill appears. D13 of the employee report is "Position" in English and
            // missing in Chinese.
            if (*text) layout.cells.push_back({c.ref, c.role, text});
        }
        // The layout is built anew in each round, so moving it out leaves nothing behind that is
        // used again.
        out.push_back(std::move(layout));
    }
    return out;
}

}  // namespace tbn::demo_assets
