// The report road's own steps: dataset names from markers, dataset ids, the owner-scoped dataset
// loading, the parameter check's order, one reading of the template per run, output names,
// content types and download names.
#include "engine/report_generator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "api/content_types.h"
#include "api/report_outputs.h"
#include "api/report_runs.h"
#include "auth/random_text.h"
#include "auth_test_env.h"
#include "service/report_datasets.h"
#include "util/file_names.h"
#include "util/template_kind.h"
#include "util/whole_file.h"

namespace tbn::engine {
namespace {

// Sets just the three fields the name and parameter scans are tested on and leaves the rest of the
// marker at its defaults.
Marker marker(std::string dataset, std::string expr = "", std::vector<FuncCall> calls = {}) {
    Marker m;
    m.dataset_name = std::move(dataset);
    m.value_ref_expr = std::move(expr);
    m.func_calls = std::move(calls);
    return m;
}
FuncCall call(std::string name, std::vector<std::string> args) {
    return FuncCall(std::move(name), std::move(args));
}

// A marker's own dataset name comes first, then the operands of its arithmetic calls, whose names
// match in any case ("Div"). An operand is cut at its first dot or bracket, so "sales.total" gives
// "sales" and "f(x)" gives "f", while "(y)" stays whole. Quoted, signed and empty operands are
// skipped, but a bare "100" counts as a name. FILTER arguments name nothing.
TEST(MarkerDatasetNames, CasesInOrderOfFirstMention) {
    struct Case {
        const char* what;
        std::vector<Marker> markers;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"dataset names, each once", {marker("a"), marker("b"), marker("a")}, {"a", "b"}},
        {"a dotted name is cut, a leading dot kept",
         {marker("s.total"), marker(".x.y")},
         {"s", ".x"}},
        {"value expression before its first dot", {marker("", " sales . amount")}, {"sales"}},
        {"value expression without a dot names nothing", {marker("", "year")}, {}},
        {"arithmetic operands name datasets, quotes and signs do not",
         {marker("a", "",
                 {call("add", {"sales.total", "100", "'x'", "-3", "+4", "\"q\"", ""}),
                  call("Div", {"f(x)", "(y)"}), call("FILTER", {"other.col"})})},
         {"a", "sales", "100", "f", "(y)"}},
        {"a record without a name contributes no operands",
         {marker("", "", {call("ADD", {"sales.total"})})},
         {}},
    };
    for (const auto& c : cases) EXPECT_EQ(referenced_dataset_names(c.markers), c.names) << c.what;
}

// Order and first mentions are kept while repeats go. One bad element empties the whole list
// instead of being skipped, and the last bad case is 2^64 - 1, an integer too large for a signed
// 64-bit id.
TEST(DatasetIds, OnlyAnArrayOfIntegersCounts) {
    EXPECT_EQ(parse_dataset_ids("[3,3,5,3]"), (std::vector<std::int64_t>{3, 5, 3}));
    for (const char* bad : {"", "not json", "{}", "[\"1\"]", "[1.5]", "[18446744073709551615]"}) {
        EXPECT_TRUE(parse_dataset_ids(bad).empty()) << bad;
    }
}

TEST(OutputNames, StemAndExtensionByKind) {
    EXPECT_EQ(output_stem("Sales.xlsx"), "Sales");
    EXPECT_EQ(output_stem(".txt"), ".txt");
    // Each ".." and each slash becomes one underscore, so "../../" turns into four of them and the
    // result holds no path.
    EXPECT_EQ(output_stem("../../etc/x.csv"), "____etc_x");
    // The literal is split because "b" is a hex digit: written together, "\x01b" would be read as
    // a single character.
    EXPECT_EQ(output_stem("a\x01"
                          "b\\c:d.csv"),
              "a_b_c_d");
    // Excel output is .xlsx whatever the template was called. Text output keeps its own extension,
    // case included, and ".txt" has none because the whole name is its stem.
    EXPECT_EQ(output_extension("old.xls", TemplateKind::Excel), ".xlsx");
    EXPECT_EQ(output_extension("w.docx", TemplateKind::Word), ".docx");
    EXPECT_EQ(output_extension("notes.TXT", TemplateKind::Text), ".TXT");
    EXPECT_EQ(output_extension(".txt", TemplateKind::Text), "");
    EXPECT_EQ(output_extension("strange", TemplateKind::Excel), ".xlsx");
}

// The process id in the directory name keeps test processes running at the same time out of each
// other's files.
TEST(ReportFiles, NewFilesNeverReplaceOthers) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("tbn_rg_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(write_new_file(dir / "a.txt", "first"));
    EXPECT_FALSE(write_new_file(dir / "a.txt", "second"));
    std::ifstream in(dir / "a.txt");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "first");
    auto name = write_unique_file(dir, "r_", 8, ".csv", "x");
    ASSERT_TRUE(name);
    // Two characters of prefix, eight in the middle and four of extension make 14.
    EXPECT_EQ(name->size(), 2 + 8 + 4);
    // A missing parent directory makes the write fail; it is not created.
    EXPECT_FALSE(write_new_file(dir / "missing" / "b.txt", "x"));
    std::filesystem::remove_all(dir);
}

// Reads in binary so that the bytes of a .docx or .xlsx arrive unchanged. A file that cannot be
// opened gives an empty string, which then fails the caller's check.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The run fills the template it scanned for its datasets: whatever happens to the file after the
// first step, the run reads it no second time.
TEST(ReportRun, TheTemplateIsReadOnceForTheRequestAndTheFill) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("tbn_rg_once_" + std::to_string(getpid()));
    // A directory left behind under the same process id would make write_new_file fail on its old
    // files.
    std::filesystem::remove_all(dir);
    store::DataDirs dirs;
    dirs.base = dir;
    dirs.reports = dir / "reports";
    dirs.data = dir / "data";
    dirs.db = dir / "x.db";
    std::filesystem::create_directories(dirs.reports);
    std::filesystem::create_directories(dirs.data);
    const std::filesystem::path fixtures(TBN_FIXTURES);
    struct Case {
        const char* file_name;
        std::filesystem::path fixture;  // empty: the text below
        const char* expected_start;
    };
    // No value is given for region, so its reference stays in the text output. The other two
    // outputs are ZIP packages and start with "PK", which the replacement text does not.
    const Case cases[] = {
        {"year.txt", {}, "Year 2024 in |region|"},
        {"plain.docx", fixtures / "docx" / "plain.docx", "PK"},
        {"layer_basic.xlsx", fixtures / "xlsx" / "layer_basic.xlsx", "PK"},
    };
    for (const auto& c : cases) {
        const auto path = dir / c.file_name;
        if (c.fixture.empty()) {
            ASSERT_TRUE(write_new_file(path, "Year ${year} in |region|"));
        } else {
            std::filesystem::copy_file(c.fixture, path);
        }
        TemplateRecord record;
        record.id = 1;
        record.file_name = c.file_name;
        record.file_path = path.string();
        record.kind = stored_template_kind(record.file_name, record.file_path);
        auto request = report_dataset_request(record);
        ASSERT_TRUE(request) << c.file_name << ": " << request.error().message;
        // Replaced by what no engine can read.
        std::filesystem::remove(path);
        ASSERT_TRUE(write_new_file(path, "replaced"));
        // The opened template moves from the request into the context, and this is what lets the
        // run do without the file. The request must not be used for it afterwards.
        RunContext context{.record = record,
                           .loaded = {},
                           .params = {{"year", "2024"}},
                           .dirs = dirs,
                           .marker_params = request->marker_params,
                           .opened = std::move(request->opened)};
        // The check comes before the context is moved away, and generate_report takes its result
        // as the second argument.
        auto checked = check_run_params(context);
        ASSERT_TRUE(checked) << c.file_name << ": " << checked.error().message;
        auto outcome = generate_report(std::move(context), *std::move(checked));
        ASSERT_TRUE(outcome) << c.file_name << ": " << outcome.error().message;
        EXPECT_EQ(outcome->kind, record.kind) << c.file_name;
        EXPECT_TRUE(file_text(outcome->output_path).starts_with(c.expected_start)) << c.file_name;
    }
    std::filesystem::remove_all(dir);
}

// The missing file is noticed while scanning for datasets, before there is a context or any
// parameter to check.
TEST(ReportRun, AnUnreadableTemplateIsRefusedAtTheFirstStep) {
    TemplateRecord record;
    record.file_name = "gone.xlsx";
    record.file_path = "/nonexistent/gone.xlsx";
    const auto request = report_dataset_request(record);
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error().kind, ErrorKind::Refused);
}

// Prepares one data source and four datasets for the loading and parameter tests. The datasets get
// ids 1 to 4 in the order they are added, and the tests rely on those numbers: user 2's "sales" is
// 1, user 1's "sales" is 2, "shared" is 3 and "theirs" is 4. Owner 0 marks a shared dataset.
class ReportDatasets : public testing::ConfigDbFixture {
  protected:
    void SetUp() override {
        ConfigDbFixture::SetUp();
        auto db = this->db();
        ASSERT_TRUE(
            db.execute("INSERT INTO datasource_configs(name,db_type,file_path,owner_id) "
                       "VALUES ('s','sqlite','/x.db',1)"));
        // Two users' datasets of the same name, and a shared one.
        add(db, "sales", "SELECT |year:year| -- 2", 2);
        add(db, "sales", "SELECT |year:integer|, |region:select(a,b)| -- 1", 1);
        add(db, "shared", "SELECT |month:month|", 0);
        add(db, "theirs", "SELECT 1", 2);
    }
    // A failed assertion returns from this helper alone, so SetUp carries on with the next row,
    // though the test is still marked as failed.
    static void add(store::Db& db, const char* name, const char* sql, std::int64_t owner) {
        ASSERT_TRUE(
            db.execute("INSERT INTO datasets(datasource_id,name,query_sql,owner_id) "
                       "VALUES (1,?1,?2,?3)",
                       {std::string(name), std::string(sql), owner}));
    }
    // Asks for the same four names each time. No dataset is called "nothing", and it is left out
    // of the result without failing the load. On an error the failure is recorded and an empty set
    // returned, so the caller can go on.
    LoadedDatasets load(DatasetScope scope, std::vector<std::int64_t> ids = {}) {
        auto db = this->db();
        auto loaded =
            service::load_report_datasets(db, {"sales", "theirs", "shared", "nothing"}, ids, scope);
        EXPECT_TRUE(loaded) << loaded.error().message;
        return loaded ? *std::move(loaded) : LoadedDatasets{};
    }
};

TEST_F(ReportDatasets, OwnAndSharedDatasetsOnlyUnlessSuperuser) {
    // Id 4 belongs to user 2 and is dropped although asked for directly. Id 3 is "shared", already
    // found by name, and is not listed twice.
    auto own = load({1, false}, {4, 3});
    EXPECT_EQ(own.order, (std::vector<std::string>{"sales", "shared"}));
    EXPECT_EQ(own.datasets.at("sales").id, 2);
    ASSERT_TRUE(own.datasources.contains(1));
    EXPECT_EQ(own.datasources.at(1).file_path, "/x.db");

    auto all = load({1, true});
    // A superuser also gets "theirs". Both "sales" rows are now within reach, and user 1's is
    // taken although the other has the lower id.
    EXPECT_EQ(all.order, (std::vector<std::string>{"sales", "theirs", "shared"}));
    EXPECT_EQ(all.datasets.at("sales").id, 2) << "the template owner's dataset comes first";
}

// The SQL declares year before region, yet region is reported first because the given values set
// the order. "unused" is declared by no dataset and draws no message.
TEST_F(ReportDatasets, MessagesComeInParameterOrder) {
    const auto loaded = load({1, false});
    const ParamValues params = {
        {"region", "c"}, {"year", "x"}, {"month", "13"}, {"unused", "anything"}};
    const auto specs = declared_params(dataset_queries(loaded), {});
    EXPECT_EQ(validate_report_params(specs, params),
              (std::vector<std::string>{"Parameter region: Must be one of [\"a\", \"b\"]: c",
                                        "Parameter year: Must be an integer: x",
                                        "Parameter month: Must be a month between 1-12: 13"}));
    // A JSON number passes as an integer, an empty value passes for a month, and the absent region
    // is not reported.
    EXPECT_TRUE(validate_report_params(specs, {{"year", 7}, {"month", ""}}).empty());
}

// The cache form turns every value into text, with None and True spelled with capitals. The log
// form keeps simple values in their own type and turns just the list into text.
TEST(ParamValueForms, TextsForTheCacheAndJsonForTheLog) {
    const ParamValues params = {{"b", 2.0}, {"a", nullptr}, {"c", {1, 2}}, {"d", true}};
    EXPECT_EQ(collect_value_texts(params).dump(),
              R"({"b":"2.0","a":"None","c":"[1,2]","d":"True"})");
    EXPECT_EQ(collect_value_json(params).dump(), R"({"b":2.0,"a":null,"c":"[1,2]","d":true})");
    // The run reads a null as a value left empty, so the cache keeps no "None".
    EXPECT_EQ(collect_value_texts(with_null_values_empty(params)).dump(),
              R"({"b":"2.0","a":"","c":"[1,2]","d":"True"})");
}

// The mark counts towards the limit: 10000 characters stay whole, while 10001 become 9999 plus the
// mark, again 10000. Counting characters and not bytes also means that a four-byte character is
// not cut in half.
TEST(ParamValueForms, TheRunLogKeepsAtMostTenThousandCharactersOfAText) {
    const std::string e = "\xC3\xA9";               // é, two bytes
    const std::string astral = "\xF0\x9F\x98\x80";  // one character of four bytes
    auto repeat = [](const std::string& piece, std::size_t n) {
        std::string out;
        for (std::size_t k = 0; k < n; ++k) out += piece;
        return out;
    };
    const std::string mark = "\xE2\x80\xA6";  // …
    struct Case {
        std::string text, kept;
    };
    const Case cases[] = {
        {"", ""},
        {"O'Brien \"1\"", "O'Brien \"1\""},
        {repeat(e, 10000), repeat(e, 10000)},
        {repeat(e, 10001), repeat(e, 9999) + mark},
        {repeat(astral, 20000), repeat(astral, 9999) + mark},
    };
    for (const auto& c : cases) EXPECT_EQ(run_log_text(c.text), c.kept) << c.text.size();
    // Shortening applies to the long text alone; the number stays a number and the list becomes
    // its JSON text.
    const ParamValues params = {{"long", repeat("x", 10001)}, {"n", 7}, {"list", {1, 2}}};
    EXPECT_EQ(run_log_params(params),
              R"({"long":")" + repeat("x", 9999) + mark + R"(","n":7,"list":"[1,2]"})");
}

// Just the values at the top level are changed, so a null inside a list or a nested object stays.
// Input that is not an object comes back as it was.
TEST(ParamValueForms, NullsAreEmptyAndOnlyNullsChange) {
    const ParamValues params = ParamValues::parse(
        R"({"a": null, "b": "", "c": 0, "d": false, "e": [null], "f": {"g": null}, "h": "None"})");
    EXPECT_EQ(with_null_values_empty(params).dump(),
              R"({"a":"","b":"","c":0,"d":false,"e":[null],"f":{"g":null},"h":"None"})");
    for (const char* other : {"null", "[null]", "\"x\""})
        EXPECT_EQ(with_null_values_empty(ParamValues::parse(other)), ParamValues::parse(other));
}

// A given value wins even when it is null. Missing names go at the end, once each, although "qty"
// is declared twice.
TEST(ParamValueForms, DeclaredParametersLeftOutAreAddedEmpty) {
    const ParamValues given = ParamValues::parse(R"({"year": 2024, "region": null})");
    EXPECT_EQ(with_declared_params(given, {"region", "qty", "year", "qty"}).dump(),
              R"({"year":2024,"region":null,"qty":""})");
    EXPECT_EQ(with_declared_params(given, {}), given);
    EXPECT_EQ(with_declared_params(ParamValues(), {"x"}).dump(), R"({"x":""})");
}

// The markers are taken in order and repeats are kept, so region appears twice. Text without bars,
// such as "plain", adds nothing.
TEST(MarkerParams, ReferencesBetweenBarsInArgumentsThenTheBody) {
    auto names = [](const std::vector<Marker>& markers) {
        std::vector<std::string> out;
        for (const auto& spec : marker_param_specs(markers)) out.push_back(spec.name);
        return out;
    };
    EXPECT_EQ(names({marker("sales", "", {call("FILTER", {"region = |region|", "plain"})}),
                     marker("", "|year:year| & |qty|"), marker("no refs"),
                     marker("", "", {call("VALUE", {"|region|"})})}),
              (std::vector<std::string>{"region", "year", "qty", "region"}));
}

}  // namespace
}  // namespace tbn::engine

namespace tbn::api {
namespace {

// An unknown extension gets the .xlsx type, and so does .xls.
TEST(ReportContentTypes, ByNameInAnyCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.DOCX", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"a.csv", "text/csv; charset=utf-8"},
        {"a.JSON", "application/json; charset=utf-8"},
        {"a.xml", "application/xml; charset=utf-8"},
        {"a.htm", "text/html; charset=utf-8"},
        {"a.Txt", "text/plain; charset=utf-8"},
        {"a.xls", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"a.bin", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(content_type_for_file(name), type) << name;
}

// The URL encodes bytes, so one Chinese character becomes three escapes. In the other direction a
// backslash separates components just as a slash does, and a final ".." gives an empty name.
TEST(ReportDownloadNames, UrlIsEncodedAndRequestsReduceToTheLastComponent) {
    EXPECT_EQ(report_download_url("Q1 #2_ab.xlsx"), "/api/reports/download/Q1%20%232_ab.xlsx");
    EXPECT_EQ(report_download_url("销"), "/api/reports/download/%E9%94%80");
    EXPECT_EQ(final_path_component("a/b\\c.xlsx"), "c.xlsx");
    EXPECT_EQ(final_path_component(".."), "");
    EXPECT_EQ(final_path_component("x/.."), "");
    EXPECT_EQ(final_path_component("plain.csv"), "plain.csv");
}

TEST(TemplateFileRules, ExtensionsAndKinds) {
    EXPECT_TRUE(is_allowed_template_extension("Report.XLSX"));
    EXPECT_TRUE(is_allowed_template_extension("page.htm"));
    // A name that is nothing but ".xlsx" counts as having no extension and is refused like
    // "noext".
    for (const char* refused : {"x.pdf", "noext", ".xlsx", ""}) {
        EXPECT_FALSE(is_allowed_template_extension(refused)) << refused;
    }
}

// The state's own in-memory database works; it is the path passed to the task that cannot be
// opened, because /dev/null is not a directory. The task is added first so that the failure has a
// record to land in, and the call runs on this thread, so the outcome can be read straight after
// it.
TEST(BackgroundRun, WithoutItsOwnConnectionTheTaskFails) {
    auto state = std::make_shared<AppState>(store::open_config_db(":memory:"));
    ReportTask task;
    task.task_id = "t1";
    state->tasks.add_task(task);
    run_report_task("t1", service::PreparedRun{}, "/dev/null/inside-a-file/tabulon.db", state);
    const auto after = state->tasks.get_task("t1");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, "failed");
    ASSERT_TRUE(after->error);
    EXPECT_TRUE(after->error->starts_with("Database error: ")) << *after->error;
}

}  // namespace
}  // namespace tbn::api
