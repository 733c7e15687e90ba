// The built-in demo assets and tables: lookup, the two languages, and the markers the Excel
// scanner finds in each workbook pair.
#include "demo/demo_assets.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "demo/demo_specs.h"
#include "engine/report_engines.h"

namespace {

using namespace tbn::demo;

TEST(DemoAssets, LookupIsExactWithBackslashesReadAsSlashes) {
    auto workbook = demo_asset_bytes("en/templates/02_Regional_Performance.xlsx");
    ASSERT_TRUE(workbook);
    // An xlsx workbook is a ZIP archive, and those begin with the letters PK.
    EXPECT_EQ(workbook->substr(0, 2), "PK");
    EXPECT_EQ(demo_asset_bytes("en\\templates\\02_Regional_Performance.xlsx"), workbook);
    // Each path misses in its own way: wrong case, no language folder, nothing at all, a folder,
    // or a slash too many. Only full asset paths are keys.
    for (const char* missing :
         {"EN/DEMO_DATA.DB", "demo_data.db", "", "en/", "en/demo_data.db/", "en/templates"})
        EXPECT_FALSE(demo_asset_bytes(missing)) << missing;
    auto database = demo_asset_bytes("en/demo_data.db");
    ASSERT_TRUE(database);
    EXPECT_EQ(database->size(), 24576u);
    // The SQLite header is 16 bytes including its closing NUL. The explicit length keeps that NUL,
    // which a string built from the plain literal would drop.
    EXPECT_EQ(database->substr(0, 16), std::string("SQLite format 3\0", 16));
}

TEST(DemoAssets, EveryTemplateOfBothLanguagesAndBothDatabasesAreCarried) {
    for (bool english : {true, false}) {
        auto specs = demo_template_specs(english);
        ASSERT_EQ(specs.size(), 6u);
        for (const auto& spec : specs)
            EXPECT_TRUE(demo_asset_bytes(spec.asset_path)) << spec.asset_path;
    }
    EXPECT_TRUE(demo_asset_bytes(kDemoDatabaseAsset));
    EXPECT_TRUE(demo_asset_bytes(kOtherDemoDatabaseAsset));
    // The two constants must name different files; otherwise one language's database could stand
    // in for the other unnoticed.
    EXPECT_NE(demo_asset_bytes(kDemoDatabaseAsset), demo_asset_bytes(kOtherDemoDatabaseAsset));
}

TEST(DemoSpecs, TheLanguagesDifferInDescriptionsAndTheHorizontalDataset) {
    auto en = demo_dataset_specs(true);
    auto cn = demo_dataset_specs(false);
    ASSERT_EQ(en.size(), 17u);
    ASSERT_EQ(cn.size(), 17u);
    int years = 0, departments = 0;
    // Compares the lists by position, so both languages must keep their datasets in the same
    // order.
    for (std::size_t i = 0; i < en.size(); ++i) {
        EXPECT_EQ(en[i].name, cn[i].name);
        // This edition's horizontal dataset has one record per month; the Chinese one seeded a
        // single row of six months, which a horizontal section writes down one column.
        const bool horizontal = en[i].name == "monthly_revenue_h";
        // Comparing two truth values checks both directions at once: the horizontal dataset must
        // differ between the languages, and the others must be the same.
        EXPECT_EQ(en[i].query_sql == cn[i].query_sql, !horizontal) << en[i].name;
        EXPECT_EQ(en[i].return_type == cn[i].return_type, !horizontal) << en[i].name;
        EXPECT_EQ(en[i].needs_year, cn[i].needs_year);
        EXPECT_EQ(en[i].needs_department, cn[i].needs_department);
        EXPECT_NE(en[i].description, cn[i].description);
        // No dataset takes both parameters, so the totals below add up: 14 with a year and 1 with
        // a department leave 2 of the 17 without either.
        EXPECT_FALSE(en[i].needs_year && en[i].needs_department) << en[i].name;
        years += en[i].needs_year;
        departments += en[i].needs_department;
    }
    EXPECT_EQ(years, 14);
    // Searches by the name member through a projection. The reference points into cn, which lives
    // until the end of the test.
    const auto& horizontal = *std::ranges::find(cn, "monthly_revenue_h", &DemoDatasetSpec::name);
    EXPECT_TRUE(
        horizontal.query_sql.starts_with("SELECT 'Revenue' as metric, SUM(CASE WHEN "
                                         "month=1 THEN revenue ELSE 0 END) as m1"));
    EXPECT_EQ(horizontal.return_type, "single_row");
    EXPECT_EQ(departments, 1);
    EXPECT_EQ(asset_file_name("cn/templates/05_KPI仪表盘.xlsx"), "05_KPI仪表盘.xlsx");
}

// Cell reference to marker text, as the scanner reports them.
std::map<std::string, std::string> scanned(std::string_view asset_path) {
    auto bytes = demo_asset_bytes(asset_path);
    EXPECT_TRUE(bytes) << asset_path;
    // The scanner takes a path, so the bytes go through a temporary file. The process id keeps
    // parallel test processes apart, and each call removes its file before the next one writes it
    // again.
    auto path = std::filesystem::temp_directory_path() /
                ("demo_scan_" + std::to_string(::getpid()) + ".xlsx");
    // The stream is a temporary that closes at the end of this statement, so the workbook is
    // complete on disk before it is scanned.
    std::ofstream(path, std::ios::binary) << *bytes;
    auto markers = tbn::engine::scan_markers_of_kind(tbn::TemplateKind::Excel, path);
    std::filesystem::remove(path);
    // ASSERT_TRUE cannot be used in a function that returns a value. A failed scan is recorded
    // here and gives an empty map.
    EXPECT_TRUE(markers) << asset_path;
    // Keyed by cell, so a second marker in the same cell would replace the first, and the size
    // counts cells with markers.
    std::map<std::string, std::string> out;
    if (markers)
        for (const auto& m : *markers) out[m.cell_ref] = tbn::engine::marker_to_json(m).dump();
    return out;
}

TEST(DemoWorkbooks, EachPairGivesTheSameMarkersButForTheEmptyText) {
    auto en = demo_template_specs(true);
    auto cn = demo_template_specs(false);
    // Number of marker cells by the first two characters of the file name:
    // 02_Regional_Performance.xlsx is looked up as "02" and must give 3. A name with another
    // prefix makes at() throw.
    const std::map<std::string, std::size_t> counts = {{"02", 3}, {"03", 2},  {"04", 7},
                                                       {"05", 8}, {"06", 15}, {"07", 1}};
    for (std::size_t i = 0; i < en.size(); ++i) {
        auto english = scanned(en[i].asset_path);
        auto chinese = scanned(cn[i].asset_path);
        EXPECT_EQ(english.size(),
                  counts.at(std::string(asset_file_name(en[i].asset_path).substr(0, 2))))
            << en[i].asset_path;
        // This pair differs in the text shown for no data. Cell B7 is checked in each language and
        // then removed from both maps, so that the comparison at the end covers the rest.
        if (i == 4) {
            ASSERT_TRUE(english.contains("B7") && chinese.contains("B7"));
            EXPECT_NE(english["B7"].find("No data"), std::string::npos);
            EXPECT_NE(chinese["B7"].find("暂无数据"), std::string::npos);
            english.erase("B7");
            chinese.erase("B7");
        }
        // Here the same block stands in another column, E in English and D in Chinese, so each
        // side is checked and erased under its own cell.
        if (i == 2) {
            // The English ranked totals stand in a block of their own, names included.
            ASSERT_TRUE(english.contains("E4") && chinese.contains("D4"));
            EXPECT_NE(english["E4"].find(R"("name,total_comp")"), std::string::npos);
            EXPECT_NE(chinese["D4"].find(R"("total_comp")"), std::string::npos);
            EXPECT_FALSE(english.contains("D4") || chinese.contains("E4"));
            english.erase("E4");
            chinese.erase("D4");
        }
        // Whatever is left must agree in both the cells and the full JSON of the markers.
        EXPECT_EQ(english, chinese) << en[i].asset_path;
    }
}

}  // namespace
