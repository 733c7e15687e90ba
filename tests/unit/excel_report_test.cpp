/*
 * Runs Excel templates through the same entry points the engine offers for files and checks the
 * results in process. The fixture writes a small SQLite database and points data source 1 of a
 * shared render context at it; a test then adds its dataset, renders, and reopens the returned
 * bytes as a workbook to read cells. The other tests cover a query that fails and marker scanning,
 * which needs no dataset.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "template_road.h"

namespace tbn::engine {
namespace {

namespace fs = std::filesystem;

std::string fixture(const char* name) {
    return std::string(TBN_FIXTURES) + "/xlsx/" + name;
}

// A SQLite database in a temporary file, with the tables the templates name.
class ExcelReport : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tbn_excel_report_" + std::to_string(getpid()));
        // The directory must exist before sqlite3_open, which creates the database file but not
        // its parent.
        fs::create_directories(dir_);
        db_path_ = dir_ / "data.db";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(db_path_.c_str(), &db), SQLITE_OK);
        const char* sql =
            "CREATE TABLE sales(region TEXT, amount REAL);"
            "INSERT INTO sales VALUES ('north', 10), ('south', 20.5), ('east', 30);";
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        ConnectionSettings settings;
        settings.db_type = "sqlite";
        settings.file_path = db_path_.string();
        context_.datasources[1] = settings;
        context_.params = ParamValues{{"region", "north"}};
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The id is fixed at 1, which suits tests with a single dataset. A second call with the same
    // name replaces the first entry.
    void add_dataset(const std::string& name, const std::string& sql) {
        ReportDataset d;
        d.id = 1;
        d.data_source_id = 1;
        d.name = name;
        d.query_sql = sql;
        context_.datasets[name] = d;
    }

    fs::path dir_, db_path_;
    RenderContext context_;
};

TEST_F(ExcelReport, FillsATemplateFromSqlite) {
    add_dataset("sales", "SELECT region, amount FROM sales ORDER BY rowid");
    auto bytes = render_template_file(TemplateKind::Excel, fixture("engine_vfill.xlsx"), context_);
    ASSERT_TRUE(bytes) << bytes.error().message;
    auto book = ooxml::Workbook::open_bytes(*bytes);
    ASSERT_TRUE(book);
    auto& ws = *book->sheet(0);
    auto text = [&](std::uint32_t r, std::uint32_t c) {
        const auto* cell = ws.find_cell(r, c);
        return cell ? ws.value_text(*cell) : "<none>";
    };
    // The three records fill rows 4 to 6, region in column 1 and amount in column 2; the count
    // line follows in row 8.
    EXPECT_EQ(text(4, 1), "north");
    EXPECT_EQ(text(5, 2), "20.5");
    EXPECT_EQ(text(6, 1), "east");
    EXPECT_EQ(text(8, 1), "Rows: 3.0");
}

TEST_F(ExcelReport, FailingQueryFailsTheRun) {
    add_dataset("sales", "SELECT region FROM no_such_table");
    auto bytes = render_template_file(TemplateKind::Excel, fixture("engine_vfill.xlsx"), context_);
    ASSERT_FALSE(bytes);
    // The message has to carry the database's own reason, here the name of the table.
    EXPECT_NE(bytes.error().message.find("no_such_table"), std::string::npos)
        << bytes.error().message;
}

TEST_F(ExcelReport, ScansMarkersAndRefusesLegacyFiles) {
    auto markers = scan_markers_of_kind(TemplateKind::Excel, fixture("engine_values.xlsx"));
    ASSERT_TRUE(markers);
    EXPECT_EQ(markers->size(), 18u);
    EXPECT_EQ((*markers)[1].cell_ref, "A2");
    auto xls = dir_ / "old.xls";
    {
        // The inner scope closes the stream, so all 512 bytes (8 + 504) are on disk before the
        // scan opens the file.
        std::ofstream out(xls, std::ios::binary);
        out << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << std::string(504, '\0');
    }
    auto refused = scan_markers_of_kind(TemplateKind::Excel, xls);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("legacy .xls"), std::string::npos);
}

}  // namespace
}  // namespace tbn::engine
