// Fills every Excel fixture over a small SQLite database and lets an independent reader
// (tests/fixtures/xlsx/check_outputs.py, openpyxl) judge the outputs.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "template_road.h"

namespace tbn::engine {
namespace {

namespace fs = std::filesystem;

// The texts rows are awkward for a spreadsheet: '007' loses its zeros if taken as a number,
// 12345678901234567 is odd and above 2^53 so a double cannot hold it exactly, and char(1) is not
// allowed in XML 1.0.
const char* kData =
    "CREATE TABLE sales(region TEXT, amount REAL);"
    "INSERT INTO sales VALUES ('north', 10.126), ('south', 20.5), ('east', 30);"
    "CREATE TABLE growth(unit TEXT, rate REAL);"
    "INSERT INTO growth VALUES ('north', 12.345), ('south', -5);"
    "CREATE TABLE texts(k TEXT, v TEXT);"
    "INSERT INTO texts VALUES ('zip', '007'), ('long', '12345678901234567'),"
    " ('control', 'a' || char(1) || 'b');";

struct Dataset {
    const char* name;
    const char* sql;
};

struct FixtureCase {
    const char* file;
    std::vector<Dataset> datasets;
};

// Each dataset name becomes a key of the render context, so it has to match the name its template
// uses. Only engine_options.xlsx gets more than the sales query.
const std::vector<FixtureCase>& cases() {
    static const Dataset sales{"sales", "SELECT region, amount FROM sales ORDER BY rowid"};
    static const std::vector<FixtureCase> all = {
        {"engine_vfill.xlsx", {sales}},
        {"engine_hfill.xlsx", {sales}},
        {"engine_fill.xlsx", {sales}},
        {"engine_parts.xlsx", {sales}},
        {"engine_options.xlsx",
         {sales,
          {"growth", "SELECT unit, rate FROM growth ORDER BY rowid"},
          {"wide", "SELECT rowid AS id, amount, region FROM sales ORDER BY rowid"},
          {"texts", "SELECT k, v FROM texts ORDER BY rowid"}}},
    };
    return all;
}

// Runs a command through the shell and returns its exit status and what it printed.
std::pair<int, std::string> run_command(const std::string& command, const fs::path& log) {
    // The order of the redirections matters: stdout goes to the log first, then stderr follows it
    // there. The single quotes let the log path contain blanks, but not a quote.
    int status = std::system((command + " > '" + log.string() + "' 2>&1").c_str());
    std::ifstream in(log);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A command ended by a signal has no exit status and yields -1, which no caller takes for
    // success.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class ExcelOutputs : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tbn_excel_outputs_" + std::to_string(getpid()));
        // A directory left under the same process id would still hold data.db, and CREATE TABLE
        // would then fail.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "out");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir_ / "data.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, kData, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Builds a fresh context per fixture, so datasets of one case do not reach the next. Each
    // dataset points at data source 1, the key under which the SQLite settings are stored.
    RenderContext context_for(const FixtureCase& c) const {
        RenderContext context;
        ConnectionSettings settings;
        settings.db_type = "sqlite";
        settings.file_path = (dir_ / "data.db").string();
        context.datasources[1] = settings;
        context.params = ParamValues{{"region", "north"}};
        std::int64_t id = 1;
        for (const Dataset& d : c.datasets) {
            ReportDataset rd;
            rd.id = id++;
            rd.data_source_id = 1;
            rd.name = d.name;
            rd.query_sql = d.sql;
            context.datasets[d.name] = rd;
        }
        return context;
    }

    fs::path dir_;
};

TEST_F(ExcelOutputs, IndependentReaderAcceptsEveryOutput) {
    const std::string fixtures = std::string(TBN_FIXTURES) + "/xlsx/";
    // The file test runs first, so the import probe starts only when the interpreter exists.
    // GTEST_SKIP returns from the test body.
    if (!fs::exists("/usr/bin/python3") ||
        run_command("/usr/bin/python3 -c 'import openpyxl'", dir_ / "probe.log").first != 0)
        GTEST_SKIP() << "/usr/bin/python3 with openpyxl is not installed";
    for (const FixtureCase& c : cases()) {
        auto bytes = render_template_file(TemplateKind::Excel, fixtures + c.file, context_for(c));
        ASSERT_TRUE(bytes) << c.file << ": " << bytes.error().message;
        std::ofstream out(dir_ / "out" / c.file, std::ios::binary);
        out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
        // The stream closes at the end of each pass, so the outputs are flushed before the script
        // reads them.
        ASSERT_TRUE(out.good()) << c.file;
    }
    // The script runs once over the whole output directory; what it printed becomes the failure
    // message.
    auto [status, output] =
        run_command("/usr/bin/python3 " + fixtures + "check_outputs.py " + (dir_ / "out").string(),
                    dir_ / "check.log");
    EXPECT_EQ(status, 0) << output;
}

}  // namespace
}  // namespace tbn::engine
