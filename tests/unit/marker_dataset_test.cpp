/*
 * Follows a report marker from its parsed form to the text it leaves behind. The plain tests cover
 * the pure steps: choosing a cell, replacing an empty one, and reading dataset references. The
 * fixture tests run real queries against one SQLite file built for the suite, passing a marker, a
 * render context and a dataset cache to the loader. A load ends in one of three ways, an error, a
 * null handle for an unknown name, or a table, and the tests keep these apart. The cache stands
 * for one run, so what was loaded earlier in a test affects later loads.
 */
#include "engine/marker_dataset.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "datasources/query_stop.h"

namespace tbn::engine {
namespace {

namespace fs = std::filesystem;

Value s(const char* text) {
    return Value::string(text);
}
Value i(std::int64_t n) {
    return Value::integer(n);
}

// "north" occurs twice with different amounts, so a lookup can show which of several matching rows
// it takes.
DataFrame regions() {
    DataFrame df;
    df.columns = {"region", "amount"};
    df.rows = {{s("north"), i(10)}, {s("south"), i(20)}, {s("north"), i(30)}};
    return df;
}

TEST(MarkerDatasetSelect, ValueLookups) {
    DataFrame floats;
    floats.columns = {"k", "v"};
    // Keys are compared with the text of a cell: the float 20 reads "20.0" and the null reads
    // "nan", and the cases below find them only under those spellings.
    floats.rows = {{Value::number(20), s("float")}, {Value(), s("null")}, {s(""), s("blank")}};
    DataFrame single;
    single.columns = {"only"};
    single.rows = {{s("x")}};
    struct Case {
        // The frame is held by reference, so the frames have to be local variables that outlive
        // the table of cases.
        const DataFrame& df;
        const char* key;
        int key_column;
        Value expected;
    };
    DataFrame keyed;
    keyed.columns = {"k", "v"};
    keyed.rows = {{s("a"), s("first")}, {s("v"), s("matched")}};
    const DataFrame base = regions();
    const DataFrame empty{{"region", "amount"}, {}};
    // In a two-column frame the key is looked for in key_column and the answer comes from the
    // other column, so "20" in column 1 gives "south". An empty key that matches no cell gives the
    // first cell of the first row, whichever key column is set.
    const Case cases[] = {
        {base, "north", 0, i(30)},  // the last matching row
        {base, " north\t", 0, i(30)},
        {base, "20", 1, s("south")},
        {base, "25", 1, Value()},
        {base, "20.0", 1, Value()},  // an Int 20 reads "20"
        {base, "", 0, s("north")},
        {base, "", 1, s("north")},
        {base, "North", 0, Value()},
        {floats, "20.0", 0, s("float")},
        {floats, "20", 0, Value()},
        {floats, "nan", 0, s("null")},
        {floats, " ", 0, s("blank")},  // trimmed to the empty text, which the empty String reads
        {single, "x", 0, Value()},
        {single, "", 0, s("x")},
        {empty, "north", 0, Value()},
        {empty, "", 0, Value()},
        // A key that matches no row but names a column: that column of the first row.
        {base, "amount", 0, i(10)},
        {base, " amount ", 0, i(10)},
        {base, "region", 1, s("north")},
        {single, "only", 0, s("x")},
        {empty, "amount", 0, Value()},
        {base, "Amount", 0, Value()},
        {keyed, "v", 0, s("matched")},  // a key that matches keeps its meaning
        {keyed, "k", 0, s("a")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(select_marker_value(c.df, c.key, c.key_column), c.expected)
            << c.key << " column " << c.key_column;
    // The alias map leads from the name used in the marker to the column of the frame. Without it
    // the same key names nothing and gives null.
    const ColumnAliasMap aliases{{"销售额", "amount"}};
    EXPECT_EQ(select_marker_value(base, "销售额", 0, aliases), i(10));
    EXPECT_EQ(select_marker_value(base, "销售额", 0), Value());
}

TEST(MarkerDatasetEmpty, ValueOrEmpty) {
    EXPECT_EQ(value_or_empty(Value(), "-"), s("-"));
    EXPECT_EQ(value_or_empty(s(""), "-"), s("-"));
    // Only null and the empty String count as empty. Zero, false, a single blank and even a date
    // with empty text are kept as they are.
    for (const Value& kept : {i(0), s("0"), Value::boolean(false), s(" "), Value::date("")})
        EXPECT_EQ(value_or_empty(kept, "-"), kept) << value_to_text(kept);
    // With no replacement text a null stays null and does not turn into an empty String.
    EXPECT_EQ(value_or_empty(Value(), ""), Value());
}

TEST(MarkerDatasetEmpty, EmptyValueTextFromOptionsAndWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"sales dash", "-"},
        {"sales.zero", "0"},
        {"sales.amount vfill dash", "-"},
        {"sales.amount zero hfill", "0"},
        {"sales dash zero", "0"},  // without a fill word the later word replaces the earlier
        {"sales zero vfill dash", "-"},
        {"sales EMPTY(n/a) dash", "n/a"},
        {"sales empty dash", ""},  // EMPTY without an argument wins over the words
        {"sales vfill", ""},
        {"sales", ""},
    };
    for (const auto& [body, text] : cases)
        EXPECT_EQ(empty_value_text(parse_marker_body(body)), text) << body;
    // Setting both fields by hand fixes their order: the empty word is asked before the expand
    // type, so the dash wins over the zero.
    Marker both = marker_for_dataset("sales");
    both.expand_type = Expansion::Zero;
    both.empty_type = EmptyWord::Dash;
    EXPECT_EQ(empty_value_text(both), "-");
}

TEST(MarkerDatasetEmpty, TextEnginesCountOnlyTheExpandType) {
    // With vfill the dash no longer counts here, because the fill word has taken the expand type.
    // The argument of EMPTY still comes first, and an EMPTY without one still gives the empty
    // text.
    const std::pair<const char*, const char*> cases[] = {
        {"sales dash", "-"},      {"sales.zero", "0"},
        {"sales vfill dash", ""}, {"sales EMPTY(n/a) dash", "n/a"},
        {"sales EMPTY zero", ""}, {"sales", ""},
    };
    for (const auto& [body, text] : cases)
        EXPECT_EQ(text_empty_value_text(parse_marker_body(body)), text) << body;
}

// The loads in the fixture start from such a marker, so any option set on it by default would
// reach them too.
TEST(MarkerDatasetMarker, ForDatasetNamesOnlyTheDataset) {
    const Marker marker = marker_for_dataset("sales");
    EXPECT_EQ(marker.dataset_name, "sales");
    EXPECT_EQ(marker.expand_type, Expansion::None);
    EXPECT_TRUE(marker.empty_type == EmptyWord::None && marker.value_ref_expr.empty() &&
                marker.cell_ref.empty());
    EXPECT_TRUE(marker.func_calls.empty());
    EXPECT_EQ(marker.row, 0u);
    EXPECT_EQ(marker.col, 0u);
}

// The function returns void because ASSERT_EQ needs that. A failed assertion leaves only this
// function, and the caller carries on with its next statement.
void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
}

// A SQLite file made for the suite, with the datasets of one run pointing into it.
class MarkerDatasetLoad : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The file is made once for the whole suite, under a random name so that test processes
        // running side by side do not share it. A test that changes its rows has to put them back.
        path_ =
            new fs::path(fs::temp_directory_path() /
                         ("tbn_marker_dataset_" + std::to_string(std::random_device{}()) + ".db"));
        fs::remove(*path_);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_->c_str(), &db), SQLITE_OK);
        // The recursive query fills numbers with 1 to 10001, one row more than the limit of 10000
        // that the cut tests rely on. The sales rows give the totals and first cells expected
        // further down.
        exec(db,
             "CREATE TABLE sales(region TEXT, amount INTEGER, 销售额 REAL);"
             "INSERT INTO sales VALUES ('north', 10, 1.5), ('south', 20, 2.5), ('north', 30, 3.5);"
             "CREATE TABLE numbers(n INTEGER);"
             "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 10001) "
             "INSERT INTO numbers SELECT n FROM c;");
        sqlite3_close(db);
    }
    static void TearDownTestSuite() {
        fs::remove(*path_);
        delete path_;
    }

    // GoogleTest builds a new fixture object for each test, so the context and the cache start
    // fresh here while the database file stays the same.
    void SetUp() override {
        context_.datasources[1].db_type = "sqlite";
        context_.datasources[1].file_path = path_->string();
        context_.datasources[2].db_type = "oracle";
        define("sales", 1, "SELECT region, amount, 销售额 FROM sales ORDER BY rowid");
        define("region_sales", 1, "SELECT region, amount FROM sales WHERE region = ${region}");
        define("big", 1, "SELECT n FROM numbers ORDER BY n");
        define("exact", 1, "SELECT n FROM numbers WHERE n <= 10000");
        define("none", 1, "SELECT * FROM sales WHERE 0");
        define("nulls", 1, "SELECT NULL AS v, 'x' AS w");
        define("broken", 1, "SELECT * FROM no_such_table");
        define("orphan", 99, "SELECT 1");
        define("unsupported", 2, "SELECT 1");
        define("by_name", 1, "SELECT 7");
        // The definition keeps the name "by_name" but is stored under another map key, so a lookup
        // by key alone cannot find it.
        context_.datasets["keyed differently"] = context_.datasets.extract("by_name").mapped();
        context_.params = ParamValues{{"region", "south"}};
    }

    void define(const std::string& name, std::int64_t source, const std::string& sql) {
        context_.datasets[name] =
            ReportDataset{.id = 1, .data_source_id = source, .name = name, .query_sql = sql};
    }

    // The outer result tells an error from success, and the handle inside may still be null.
    // Callers have to check both before they reach the frame.
    Result<DatasetHandle> load(const std::string& name) {
        return load_marker_dataset(marker_for_dataset(name), context_, cache_);
    }

    // An error becomes text with a fixed prefix, so that tables of cases can compare plain strings
    // and a failed render shows its message.
    std::string render(std::string_view text) {
        auto out = render_marker_text(text, context_, cache_);
        return out ? *out : "error: " + out.error().message;
    }

    // A static pointer, because the suite-level setup and teardown run without a fixture object.
    // The setup creates the path and the teardown deletes it.
    static fs::path* path_;
    RenderContext context_;
    DatasetCache cache_;
};

fs::path* MarkerDatasetLoad::path_ = nullptr;

TEST_F(MarkerDatasetLoad, RowsAreCutToTheLimit) {
    for (const char* name : {"big", "exact"}) {
        auto loaded = load(name);
        ASSERT_TRUE(loaded && *loaded) << name;
        EXPECT_EQ((*loaded)->frame.rows.size(), kMarkerRowLimit) << name;
    }
    // The last row kept is 10000 out of 10001, so the cut drops rows from the end and keeps the
    // query's order.
    EXPECT_EQ((*load("big"))->frame.rows.back().front(), i(10000));
}

TEST_F(MarkerDatasetLoad, OnlyADatasetOfMoreRowsThanTheLimitIsNamedAsCut) {
    // "big" is loaded twice but listed once. "exact" has 10000 rows, which is the limit itself and
    // not above it, so it is not listed; neither are the unknown and the failing dataset.
    for (const char* name : {"exact", "sales", "big", "big", "no_such_dataset", "broken"})
        (void)load(name);
    EXPECT_EQ(cache_.cut_datasets(), std::vector<std::string>{"big"});
    EXPECT_TRUE((*load("big"))->cut);
    EXPECT_FALSE((*load("exact"))->cut);
    EXPECT_EQ(row_cut_warning("big"),
              "Dataset big has more than 10000 rows; the report holds its first 10000");
}

TEST_F(MarkerDatasetLoad, UnknownNamesLoadNothingAndEmptyResultsLoadNoRows) {
    for (const char* name : {"no_such_dataset", ""}) {
        auto loaded = load(name);
        ASSERT_TRUE(loaded) << name << ": " << loaded.error().message;
        // An unknown name is a success with a null handle, not an error. It does not count as
        // having no rows either, which lets callers tell a missing dataset from an empty one.
        EXPECT_EQ(*loaded, nullptr) << name;
        EXPECT_FALSE(has_no_rows(*loaded)) << name;
    }
    auto none = load("none");
    ASSERT_TRUE(none && *none);
    EXPECT_TRUE(has_no_rows(*none));
    EXPECT_EQ((*none)->frame.columns.size(), 3u);  // the columns stay, aliased as with rows
    EXPECT_EQ((*none)->aliases.at("销售额"), (*load("sales"))->aliases.at("销售额"));
    EXPECT_FALSE(has_no_rows(*load("sales")));
}

TEST_F(MarkerDatasetLoad, AnUnknownNameIsWarnedOncePerRun) {
    // The sink keeps the last 16 messages in memory. The default logger of the whole process is
    // exchanged for it, so the earlier one is remembered for the way back.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
    // Loaded for the warnings they log; what they load is checked elsewhere.
    for (const char* name : {"no_such_dataset", "no_such_dataset", "none", "sales"})
        (void)load(name);
    (void)render("{%= no_such_dataset.value(\"x\") %}");
    (void)render("{% other_missing.VALUE(x) %}");
    // The logger is put back before the first assertion, since a failing ASSERT leaves the test at
    // once and later tests would go on logging into this sink.
    spdlog::set_default_logger(previous);
    const auto lines = sink->last_formatted();
    // Three uses of one unknown name and one use of another give two lines. The empty dataset and
    // the full one add nothing.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[warning]"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("no dataset named \"no_such_dataset\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("\"other_missing\""), std::string::npos) << lines[1];
}

TEST_F(MarkerDatasetLoad, ValueReferencesShowNothingForNullAndForNoRows) {
    // An empty string means that the marker is replaced by nothing, while nullopt means that there
    // is no value and the marker stays. The two must not be merged.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"nulls", std::string()},  // a NULL cell: nothing, never "None"
        {"none", std::string()},   // a dataset without rows
        {"no_such_dataset", std::nullopt},
    };
    for (const auto& [dataset, expected] : cases) {
        auto text = dataset_value_text({dataset, "v"}, context_, cache_);
        ASSERT_TRUE(text) << dataset;
        EXPECT_EQ(*text, expected) << dataset;
    }
    // A dataset with rows and no such column keeps the marker.
    EXPECT_EQ(*dataset_value_text({"nulls", "nosuch"}, context_, cache_), std::nullopt);
    EXPECT_EQ(render("{%= nulls.v %}"), "");
    EXPECT_EQ(render("{%= nulls.w %}"), "x");
}

TEST_F(MarkerDatasetLoad, AFailingQueryIsAnError) {
    auto loaded = load("broken");
    ASSERT_FALSE(loaded);
    // The message carries both the table that the database could not find and the name of the
    // dataset whose query failed.
    EXPECT_NE(loaded.error().message.find("no_such_table"), std::string::npos);
    EXPECT_NE(loaded.error().message.find("broken"), std::string::npos);
    EXPECT_EQ(render("{% broken.VALUE(x) %}").substr(0, 6), "error:");
}

TEST_F(MarkerDatasetLoad, AMissingOrUnservedDataSourceIsAnError) {
    // Source 99 is not in the context at all, while source 2 is there with a kind that nothing
    // serves. Both fail with the dataset's name and a reason of their own.
    const std::pair<const char*, const char*> cases[] = {
        {"orphan", "data source (id 99) is missing"},
        {"unsupported", "no connector serves the kind \"oracle\" of its data source"},
    };
    for (const auto& [name, reason] : cases) {
        auto loaded = load(name);
        ASSERT_FALSE(loaded) << name;
        EXPECT_NE(loaded.error().message.find(std::string("Dataset ") + name), std::string::npos)
            << loaded.error().message;
        EXPECT_NE(loaded.error().message.find(reason), std::string::npos) << loaded.error().message;
    }
}

// Once the run's stop has come, no query of it starts, on any server.
TEST_F(MarkerDatasetLoad, AStoppedRunStartsNoQuery) {
    QueryStop stop;
    // The first load runs with the stop attached but not yet triggered, so its mere presence
    // refuses nothing.
    context_.stop = &stop;
    auto before = load("sales");
    ASSERT_TRUE(before && *before) << (before ? "" : before.error().message);
    stop.stop();
    // A different dataset is needed after the stop: "sales" is already in the cache, and loading
    // it again would start no query that could be refused.
    auto after = load("region_sales");
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().message,
              "Query of dataset region_sales was not started: the run was stopped");
}

// One text a reader is given, and the dataset and column it should read (null: none).
struct ReferenceCase {
    const char* text;
    const char* dataset;
    const char* column;
};

// The reader comes in as a function pointer, so both reference readers share one check. The
// assertions end only this function, and the cases after a failed one are then not tried.
void expect_references(std::optional<DatasetValueReference> (*read)(std::string_view),
                       std::initializer_list<ReferenceCase> cases) {
    for (const auto& c : cases) {
        auto reference = read(c.text);
        if (!c.dataset) {
            EXPECT_FALSE(reference) << c.text;
            continue;
        }
        ASSERT_TRUE(reference) << c.text;
        EXPECT_EQ(reference->dataset, c.dataset);
        EXPECT_EQ(reference->column, c.column);
    }
}

TEST(MarkerDatasetValueReference, ReadsTheCallForm) {
    // The call has to fill the whole text, so a trailing "+ 1" is refused. Letter case and blanks
    // around the dot do not matter, and the single argument may be bare or in either kind of
    // quotes but not empty.
    expect_references(read_dataset_value_reference,
                      {
                          {"rank.value(\"name\")", "rank", "name"},
                          {" rank . VALUE ( 'total comp' ) ", "rank", "total comp"},
                          {"rank.value(name)", "rank", "name"},
                          {"销售.value(\"额\")", "销售", "额"},
                          {"rank.value()", nullptr, nullptr},
                          {"rank.value(\"\")", nullptr, nullptr},
                          {"rank.values(\"name\")", nullptr, nullptr},
                          {"rank.name", nullptr, nullptr},
                          {"a.b.value(\"x\")", nullptr, nullptr},
                          {"rank.value(\"name\") + 1", nullptr, nullptr},
                          {"rank.value(\"a\", \"b\")", nullptr, nullptr},
                      });
}

TEST(MarkerDatasetValueReference, ReadsTheFieldFormToo) {
    // Outer blanks are trimmed, but blanks around the dot make the field form fail, although the
    // call form accepts them.
    expect_references(read_dataset_field,
                      {
                          {"rank.name", "rank", "name"},
                          {" rank.name ", "rank", "name"},
                          {"销售.额", "销售", "额"},
                          {"rank.value(\"total comp\")", "rank", "total comp"},
                          {"3.5", "3", "5"},  // whether "3" is a dataset is the run's to say
                          {"rank", nullptr, nullptr},
                          {"rank.", nullptr, nullptr},
                          {"a.b.c", nullptr, nullptr},
                          {"rank . name", nullptr, nullptr},
                          {"rank.name + 1", nullptr, nullptr},
                      });
}

TEST_F(MarkerDatasetLoad, ColumnsCarryTheirAliases) {
    auto loaded = load("sales");
    ASSERT_TRUE(loaded && *loaded);
    const LoadedDataset& data = **loaded;
    // The frame carries the alias in place of the original column name, and a marker may use
    // either: both renders below reach the same cell.
    const std::string alias = map_column_alias("销售额", data.aliases);
    EXPECT_NE(alias, "销售额");
    EXPECT_EQ(data.frame.columns, (std::vector<std::string>{"region", "amount", alias}));
    EXPECT_EQ(data.frame.rows[0][2], Value::number(1.5));
    EXPECT_EQ(render("{%= sales.销售额 %}"), "1.5");
    EXPECT_EQ(render("{%= sales." + alias + " %}"), "1.5");
}

TEST_F(MarkerDatasetLoad, FallsBackToTheDefinitionName) {
    auto loaded = load("by_name");
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ((*loaded)->frame.rows[0][0], i(7));
}

TEST_F(MarkerDatasetLoad, ResolvesParametersIntoTheQuery) {
    auto loaded = load("region_sales");
    ASSERT_TRUE(loaded && *loaded);
    // The parameter region is "south", so the query keeps one row, and its second column is the
    // amount 20.
    ASSERT_EQ((*loaded)->frame.rows.size(), 1u);
    EXPECT_EQ((*loaded)->frame.rows[0][1], i(20));
}

TEST_F(MarkerDatasetLoad, EachDatasetIsQueriedOncePerRun) {
    auto first = load("sales");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_->c_str(), &db), SQLITE_OK);
    // A second connection adds a fourth row between the loads. The run's cache must still hand out
    // the table with three rows, while the new cache further down sees four.
    exec(db, "INSERT INTO sales VALUES ('west', 40, 4.5)");
    auto again = load("sales");
    ASSERT_TRUE(first && again);
    // The handles themselves are compared, so a second query with equal content would not pass.
    EXPECT_EQ(*first, *again);  // the same loaded table, not a second query
    EXPECT_EQ((*again)->frame.rows.size(), 3u);
    DatasetCache next_run;
    auto fresh = load_marker_dataset(marker_for_dataset("sales"), context_, next_run);
    // The added row is deleted before the next assertion, because the file is shared and other
    // tests expect three sales rows.
    exec(db, "DELETE FROM sales WHERE region = 'west'");
    sqlite3_close(db);
    ASSERT_TRUE(fresh && *fresh);
    EXPECT_EQ((*fresh)->frame.rows.size(), 4u);
}

TEST_F(MarkerDatasetLoad, RenderMarkerText) {
    // The text of the first marker replaces the entire text: "a", "b" and the second marker are
    // gone in the case that gives "20". Steps apply before the lookup, so FILTER(amount < 30)
    // removes the last north row and VALUE(north) gives 10 instead of 30. An unknown column falls
    // back to the first cell in the field form but gives nothing in the call form.
    const std::pair<std::string, std::string> cases[] = {
        {"plain text", "plain text"},
        {"{% sales.VALUE(north) %}", "30"},
        {"{% sales.FILTER(amount < 30).VALUE(north) %}", "10"},
        {"{% sales.VALUE(west) %}", ""},
        {"{% sales.COLUMN(amount) %}", "10"},
        {"{% sales.COLUMN(amount).FILTER(amount > 10) %}", "20"},
        {"{% sales.SUM(amount).ADD(5) %}", "north"},  // only VALUE, FILTER and COLUMN count
        {"a {% sales.VALUE(south) %} b {% sales.VALUE(north) %}", "20"},
        {"{% none.VALUE(x) %}", ""},
        {"{% sales.FILTER(amount > 100) %}", ""},
        {"{%= sales %}", "north"},
        {"{%= sales.amount %}", "10"},
        {"{%= sales.nosuch %}", "north"},
        {"{%= no_such_dataset.amount %}", ""},
        {"{%= region %}", ""},  // a dataset reference by its form, though a parameter has the name
        {"{% sales.VALUE(amount) %}", "10"},  // no key matches: the named column, first row
        {"{% sales.COLUMN(\"amount,region\") %}", "10"},
        {"{%= sales.value(\"amount\") %}", "10"},
        {"{%= sales.VALUE('region') %}", "north"},
        {"{%= sales.value( amount ) %}", "10"},
        {"{%= sales.value(\"销售额\") %}", "1.5"},
        {"{%= sales.value(\"nosuch\") %}", ""},
        {"{%= none.value(\"region\") %}", ""},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(render(text), value) << text;
}

TEST_F(MarkerDatasetLoad, ArithmeticStepsWithTheirOperands) {
    using Steps = std::vector<std::pair<std::string, double>>;
    // Operations come back in upper case and in marker order, and options that are not arithmetic,
    // such as SUM and VALUE, are left out. An operand that is missing or not a number reads as 0.
    const std::pair<const char*, Steps> cases[] = {
        {"sales ADD(1) MULTI(2)", {{"ADD", 1}, {"MULTI", 2}}},
        {"sales add(abc) Div", {{"ADD", 0}, {"DIV", 0}}},
        {"sales ADD(1) SUM VALUE(x) subtract(-2.5e1)", {{"ADD", 1}, {"SUBTRACT", -25}}},
        {"sales ADD(1,000)", {{"ADD", 1}}},  // the first argument only; commas split arguments
        {"sales MULTI( 0.001 )", {{"MULTI", 0.001}}},
        {"sales TRIMROUND(2)", {}},
    };
    for (const auto& [body, expected] : cases) {
        auto steps = marker_arithmetic_steps(parse_marker_body(body), context_, cache_);
        ASSERT_TRUE(steps) << body;
        Steps got;
        for (const auto& step : *steps) got.emplace_back(step.op, step.operand);
        EXPECT_EQ(got, expected) << body;
    }
}

// The cell sales.amount would render as 10, so the operand 0 in the last case shows that it was
// not evaluated.
TEST_F(MarkerDatasetLoad, ArithmeticOperandsMayBeExpressions) {
    // An operand holding "." and "(" is evaluated as a value marker before it is read.
    const std::pair<const char*, double> cases[] = {
        {"sales ADD((1+1.5))", 2.5},
        {"sales ADD(UPPER(2.5))", 2.5},
        {"sales ADD(sales.amount)", 0},  // no "(": read as it stands, and it is no number
    };
    for (const auto& [body, operand] : cases) {
        auto steps = marker_arithmetic_steps(parse_marker_body(body), context_, cache_);
        // The size is checked together with the result, since front() on an empty list would be
        // undefined.
        ASSERT_TRUE(steps && steps->size() == 1) << body;
        EXPECT_EQ(steps->front().operand, operand) << body;
    }
}

}  // namespace
}  // namespace tbn::engine
