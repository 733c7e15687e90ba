#include "demo_rows.h"

#include <algorithm>
#include <array>
#include <map>

namespace tbn::demo_assets {

namespace {

enum Region { North, South, East, West };
enum Product { Laptop, Phone, Tablet, Desk, Chair, Sofa };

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
    int units, revenue, cost;
};

// 19 sales in 2024 (no West), 16 in 2025; every month of both years has one.
constexpr Sale kSales[] = {
    {2024, 1, North, Laptop, 20, 24000, 16800},  {2024, 1, South, Chair, 40, 6000, 3600},
    {2024, 2, East, Phone, 30, 18000, 12600},    {2024, 3, North, Desk, 15, 7500, 4500},
    {2024, 3, South, Tablet, 25, 10000, 7000},   {2024, 4, East, Laptop, 18, 21600, 15120},
    {2024, 5, North, Phone, 35, 21000, 14700},   {2024, 5, East, Sofa, 8, 9600, 6240},
    {2024, 6, South, Laptop, 16, 19200, 13440},  {2024, 7, North, Tablet, 22, 8800, 6160},
    {2024, 7, East, Desk, 12, 6000, 3600},       {2024, 8, South, Phone, 28, 16800, 11760},
    {2024, 9, North, Chair, 50, 7500, 4500},     {2024, 9, East, Laptop, 21, 25200, 17640},
    {2024, 10, South, Desk, 14, 7000, 4200},     {2024, 10, North, Laptop, 19, 22800, 15960},
    {2024, 11, East, Phone, 33, 19800, 13860},   {2024, 11, South, Sofa, 6, 7200, 4680},
    {2024, 12, North, Phone, 26, 15600, 10920},  {2025, 1, North, Laptop, 22, 27500, 19250},
    {2025, 1, West, Phone, 30, 18600, 13020},    {2025, 2, East, Desk, 16, 8000, 4800},
    {2025, 3, South, Laptop, 15, 18750, 13125},  {2025, 3, West, Chair, 45, 6750, 4050},
    {2025, 4, North, Phone, 34, 21080, 14756},   {2025, 5, East, Tablet, 24, 9600, 6720},
    {2025, 6, West, Laptop, 20, 25000, 17500},   {2025, 6, North, Desk, 14, 7000, 4200},
    {2025, 7, South, Phone, 27, 16740, 11718},   {2025, 8, East, Laptop, 17, 21250, 14875},
    {2025, 9, West, Sofa, 9, 10800, 7020},       {2025, 10, North, Tablet, 20, 8000, 5600},
    {2025, 11, South, Desk, 18, 9000, 5400},     {2025, 11, East, Phone, 29, 17980, 12586},
    {2025, 12, North, Laptop, 19, 23750, 16625},
};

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

struct Region4 {
    int year;
    Region region;
    double revenue, profit, growth_rate, market_share;
};

constexpr Region4 kRegions[] = {
    {2024, North, 831000, 255600, 0.12, 0.28}, {2024, South, 595500, 215700, 0.08, 0.2},
    {2024, East, 582500, 206000, 0.15, 0.19},  {2024, West, 0, 0, 0, 0},
    {2025, North, 778650, 272960, 0.1, 0.26},  {2025, South, 313050, 134220, 0.06, 0.18},
    {2025, East, 390900, 110960, 0.18, 0.22},  {2025, West, 515750, 179750, 0.22, 0.15},
};

const char* quarter_of(int month) {
    static constexpr const char* kQuarters[] = {"Q1", "Q2", "Q3", "Q4"};
    return kQuarters[(month - 1) / 3];
}

// Products ranked by their sales revenue of the year, the previous year's rank beside it.
void add_rankings(DemoRows& rows, const Words& words) {
    std::map<int, int> previous;
    constexpr int kRanksBefore2024[] = {2, 1, 3, 4, 5, 6};  // Laptop … Sofa
    for (int p = 0; p < 6; ++p) previous[p] = kRanksBefore2024[p];
    for (int year : {2024, 2025}) {
        std::array<double, 6> revenue{};
        std::array<int, 6> units{};
        for (const auto& s : kSales) {
            if (s.year != year) continue;
            revenue[s.product] += s.revenue;
            units[s.product] += s.units;
        }
        std::array<int, 6> order{0, 1, 2, 3, 4, 5};
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return revenue[a] > revenue[b]; });
        std::map<int, int> ranks;
        for (int r = 0; r < 6; ++r) {
            int p = order[r];
            ranks[p] = r + 1;
            rows.rankings.push_back(
                {year, words.products[p], revenue[p], units[p], r + 1, previous[p]});
        }
        previous = ranks;
    }
}

void add_kpis(DemoRows& rows) {
    for (int year : {2024, 2025}) {
        for (int month = 1; month <= (year == 2024 ? 12 : 6); ++month) {
            int step = year == 2024 ? (month * 7) % 11 : (month * 5) % 7;
            int revenue = (year == 2024 ? 120000 : 135000) + 5000 * step;
            // Fractions as integer quotients, so the stored doubles carry no rounding noise.
            rows.kpis.push_back({year, month, double(revenue), double(revenue / 5 * 3),
                                 double(revenue / 5 * 2), 40 + (month * 13 + year) % 30,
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
        const char* category = w.categories[s.product <= Tablet ? 0 : 1];
        rows.sales.push_back({s.year, s.month, quarter_of(s.month), w.regions[s.region], category,
                              w.products[s.product], s.units, double(s.revenue), double(s.cost)});
    }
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
