// The sample rows of the demo database, in both languages: the same numbers, the text columns
// translated. Plain constant tables; safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace tbn::demo_assets {

struct SaleRow {
    int year, month;
    std::string quarter, region, category, product;
    int units;
    double revenue, cost;  // profit is revenue minus cost
};

struct EmployeeRow {
    std::string name, department, position;
    int hire_year;
    double salary, bonus;
    std::string rating;
};

struct KpiRow {
    int year, month;
    double revenue, cost, profit;
    int new_customers;
    double churn_rate, satisfaction;
};

struct RegionRow {
    int year;
    std::string region;
    double revenue, profit, growth_rate, market_share;
};

struct RankingRow {
    int year;
    std::string product;
    double revenue;
    int units, rank, prev_rank;
};

struct DemoRows {
    std::vector<SaleRow> sales;
    std::vector<EmployeeRow> employees;
    std::vector<KpiRow> kpis;
    std::vector<RegionRow> regions;
    std::vector<RankingRow> rankings;
};

DemoRows demo_rows(bool english);

}  // namespace tbn::demo_assets
