/*
 * Turns constant tables of numbers into the five row vectors of DemoRows, with the words taken
 * from one of two language sets. The tables hold small indices instead of text, so both languages
 * share the same figures. Monthly figures and product rankings are recomputed from kSales and
 * follow a change there, while the regional summary is typed in by hand and must be adjusted with
 * it. The five vectors do not depend on one another, so demo_rows could fill them in any order.
 */
#include "demo_rows.h"

#include <algorithm>
#include <array>
#include <map>

namespace tbn::demo_assets {

namespace {

// The values index Words::regions, so the order here and in both word sets must agree.
enum Region { North, South, East, West };
// The values index Words::products and the sums in add_rankings. The order also carries the
// category: everything up to Tablet is electronics, the rest furniture, so a new product has to
// join its own group.
enum Product { Laptop, Phone, Tablet, Desk, Chair, Sofa };

// One language's texts, looked up by position. An array with too few entries still compiles and
// ends in null pointers, from which the std::string of a row cannot be built.
struct Words {
    std::array<const char*, 4> regions;
    std::array<const char*, 6> products;
    std::array<const char*, 2> categories;   // electronics, furniture
    std::array<const char*, 5> departments;  // sales, engineering, marketing, finance, hr
    std::array<const char*, 4> positions;    // manager, lead, senior, junior
    std::array<const char*, 15> names;
};

const Words kEnglish{
    {"North", "South", "East", "West"},
    {"Laptop", "Phone", "Tablet", "Desk", "Chair", "Sofa"},
    {"Electronics", "Furniture"},
    {"Sales", "Engineering", "Marketing", "Finance", "HR"},
    {"Manager", "Lead", "Senior", "Junior"},
    {"Alice Morgan", "Brian Keller", "Chloe Bennett", "Daniel Ortiz", "Emma Fischer", "Felix Young",
     "Grace Lin", "Henry Walsh", "Isla Carter", "Jacob Reed", "Katie Novak", "Liam Foster",
     "Mia Sullivan", "Noah Price", "Olivia Grant"},
};

const Words kChinese{
    {"华北", "华南", "华东", "西北"},
    {"笔记本电脑", "手机", "平板电脑", "办公桌", "办公椅", "沙发"},
    {"电子产品", "家具"},
    {"销售部", "工程部", "市场部", "财务部", "人事部"},
    {"经理", "主管", "高级专员", "初级专员"},
    {"王芳", "李强", "赵敏", "陈刚", "刘洋", "杨帆", "黄磊", "周航", "吴静", "徐亮", "孙悦", "马骏",
     "朱琳", "胡斌", "郭婷"},
};

struct Sale {
    int year, month;
    Region region;
    Product product;
    int units, revenue;  // the cost is 60 % of it
};

// 19 sales in 2024 (no West), 16 in 2025; every month of both years has one. The sales add up,
// region by region, to the regional summary, and month by month to the monthly figures, so that
// no demo report prints a total beside a table that disagrees with it.
constexpr Sale kSales[] = {
    {2024, 1, North, Laptop, 150, 180000},  {2024, 1, South, Chair, 300, 42000},
    {2024, 2, East, Phone, 150, 90000},     {2024, 3, North, Desk, 160, 80000},
    {2024, 3, South, Tablet, 180, 72000},   {2024, 4, East, Laptop, 100, 120000},
    {2024, 5, North, Phone, 230, 138000},   {2024, 5, East, Sofa, 45, 67500},
    {2024, 6, South, Laptop, 140, 168000},  {2024, 7, North, Tablet, 200, 80000},
    {2024, 7, East, Desk, 178, 89000},      {2024, 8, South, Phone, 210, 126000},
    {2024, 9, North, Chair, 250, 35000},    {2024, 9, East, Laptop, 110, 132000},
    {2024, 10, South, Desk, 165, 82500},    {2024, 10, North, Laptop, 155, 186000},
    {2024, 11, East, Phone, 140, 84000},    {2024, 11, South, Sofa, 70, 105000},
    {2024, 12, North, Phone, 220, 132000},  {2025, 1, North, Laptop, 150, 187500},
    {2025, 1, West, Phone, 210, 130200},    {2025, 2, East, Desk, 160, 80000},
    {2025, 3, South, Laptop, 110, 137500},  {2025, 3, West, Chair, 300, 45000},
    {2025, 4, North, Phone, 235, 146150},   {2025, 5, East, Tablet, 180, 72000},
    {2025, 6, West, Laptop, 160, 200000},   {2025, 6, North, Desk, 250, 125000},
    {2025, 7, South, Phone, 170, 105400},   {2025, 8, East, Laptop, 120, 150000},
    {2025, 9, West, Sofa, 117, 140550},     {2025, 10, North, Tablet, 300, 120000},
    {2025, 11, South, Desk, 140, 70150},    {2025, 11, East, Phone, 143, 88900},
    {2025, 12, North, Laptop, 160, 200000},
};

// Integer quotients, so the stored doubles carry no rounding noise; every revenue is a multiple
// of 5.
constexpr int cost_of(int revenue) {
    // Dividing first loses nothing for a multiple of 5: 70150 / 5 = 14030, times 3 = 42090. A
    // revenue of 12 would give 6, not 7.2.
    return revenue / 5 * 3;
}

// department and position index the arrays in Words, and the person's name comes from the entry's
// place in kEmployees. The first entry, {0, 0, 2018, ...}, is thus Alice Morgan, Manager in Sales.
struct Employee {
    int department, position, hire_year, salary, bonus;
    const char* rating;
};

// Unique totals of salary and bonus, so that a ranking by them has one order.
constexpr Employee kEmployees[] = {
    {0, 0, 2018, 98000, 12000, "A"},  {0, 2, 2020, 72000, 8000, "B"},
    {0, 3, 2024, 48000, 2000, "B"},   {0, 1, 2019, 85000, 9000, "A"},
    {1, 0, 2017, 110000, 15000, "A"}, {1, 2, 2019, 95000, 10000, "A"},
    {1, 1, 2021, 90000, 6000, "B"},   {1, 3, 2025, 52000, 0, "C"},
    {2, 0, 2018, 88000, 9000, "B"},   {2, 2, 2022, 66000, 4000, "B"},
    {2, 3, 2023, 45000, 1000, "C"},   {3, 0, 2017, 102000, 11000, "A"},
    {3, 2, 2020, 76000, 5000, "B"},   {4, 1, 2019, 70000, 3000, "B"},
    {4, 3, 2024, 46000, 500, "C"},
};

// One finished line of the regional summary; nothing in it is calculated from the sales.
struct Region4 {
    int year;
    Region region;
    double revenue, profit, growth_rate, market_share;
};

// Revenue has to equal the region's sum in kSales: West in 2025 is 130200 + 45000 + 200000 +
// 140550 = 515750. West in 2024 has no sales but keeps a row of zeros, so both years list four
// regions.
constexpr Region4 kRegions[] = {
    {2024, North, 831000, 255600, 0.12, 0.28}, {2024, South, 595500, 215700, 0.08, 0.2},
    {2024, East, 582500, 206000, 0.15, 0.19},  {2024, West, 0, 0, 0, 0},
    {2025, North, 778650, 272960, 0.1, 0.26},  {2025, South, 313050, 134220, 0.06, 0.18},
    {2025, East, 390900, 110960, 0.18, 0.22},  {2025, West, 515750, 179750, 0.22, 0.15},
};

const char* quarter_of(int month) {
    static constexpr const char* kQuarters[] = {"Q1", "Q2", "Q3", "Q4"};
    // Integer division groups the months by three: March gives 2 / 3 = 0, Q1, and April 3 / 3 = 1,
    // Q2. The month must lie in 1 to 12, as 13 would read past the array.
    return kQuarters[(month - 1) / 3];
}

// Products ranked by their sales revenue of the year, the previous year's rank beside it.
void add_rankings(DemoRows& rows, const Words& words) {
    std::map<int, int> previous;
    constexpr int kRanksBefore2024[] = {2, 1, 3, 4, 5, 6};  // Laptop … Sofa
    for (int p = 0; p < 6; ++p) previous[p] = kRanksBefore2024[p];
    // The years must run upwards, because each pass leaves its ranks behind as the previous ranks
    // of the next.
    for (int year : {2024, 2025}) {
        std::array<double, 6> revenue{};
        std::array<int, 6> units{};
        for (const auto& s : kSales) {
            if (s.year != year) continue;
            revenue[s.product] += s.revenue;
            units[s.product] += s.units;
        }
        std::array<int, 6> order{0, 1, 2, 3, 4, 5};
        // A stable sort keeps products of equal revenue in enum order, so the ranks are the same
        // on each run. For 2024 the order is Laptop 786000, Phone 570000, Desk 251500, Sofa
        // 172500, Tablet 152000, Chair 77000.
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return revenue[a] > revenue[b]; });
        std::map<int, int> ranks;
        for (int r = 0; r < 6; ++r) {
            int p = order[r];
            ranks[p] = r + 1;
            // Tablet in 2024 gets rank 5 with previous rank 3 from the starting table; in 2025 it
            // gets rank 4 with previous rank 5.
            rows.rankings.push_back(
                {year, words.products[p], revenue[p], units[p], r + 1, previous[p]});
        }
        previous = ranks;
    }
}

// A month's sales, whose revenue the monthly figures repeat.
int sales_revenue(int year, int month) {
    // Stays 0 for a month without a sale.
    int revenue = 0;
    for (const auto& s : kSales)
        if (s.year == year && s.month == month) revenue += s.revenue;
    return revenue;
}

void add_kpis(DemoRows& rows) {
    for (int year : {2024, 2025}) {
        // 2025 stops at June although its sales run to December, which makes 18 rows in total.
        for (int month = 1; month <= (year == 2024 ? 12 : 6); ++month) {
            int revenue = sales_revenue(year, month);
            // The last three figures are spread by remainders, so they vary by month yet repeat on
            // each run: customers stay in 40 to 69, churn in 0.009 to 0.022, satisfaction in 4.4
            // to 5.0. January 2024 gives revenue 222000, cost 133200, profit 88800, 67 customers,
            // 0.020 and 5.0.
            rows.kpis.push_back({year, month, double(revenue), double(cost_of(revenue)),
                                 double(revenue - cost_of(revenue)), 40 + (month * 13 + year) % 30,
                                 (9 + (month * 3 + year) % 14) / 1000.0,
                                 (44 + (month * 5 + year) % 7) / 10.0});
        }
    }
}

}  // namespace

DemoRows demo_rows(bool english) {
    const Words& w = english ? kEnglish : kChinese;
    DemoRows rows;
    for (const auto& s : kSales) {
        // Relies on the enum order: Tablet (2) still picks category 0, Desk (3) picks 1.
        const char* category = w.categories[s.product <= Tablet ? 0 : 1];
        rows.sales.push_back({s.year, s.month, quarter_of(s.month), w.regions[s.region], category,
                              w.products[s.product], s.units, double(s.revenue),
                              double(cost_of(s.revenue))});
    }
    // Words::names must have at least as many entries as kEmployees; both hold 15, so a new
    // employee needs a name in both languages.
    for (std::size_t i = 0; i < std::size(kEmployees); ++i) {
        const auto& e = kEmployees[i];
        rows.employees.push_back({w.names[i], w.departments[e.department], w.positions[e.position],
                                  e.hire_year, double(e.salary), double(e.bonus), e.rating});
    }
    add_kpis(rows);
    for (const auto& r : kRegions)
        rows.regions.push_back(
            {r.year, w.regions[r.region], r.revenue, r.profit, r.growth_rate, r.market_share});
    add_rankings(rows, w);
    return rows;
}

}  // namespace tbn::demo_assets
