/*
 * Checks the operations on an in-memory table: column lookup, choosing rows and columns,
 * inserting, renaming, summing, sorting and turning rows into records. Small helpers build the
 * cells, and results are often compared as text to keep the expected values short. Selecting,
 * filtering and sorting return a new frame, while inserting and renaming change the frame they are
 * given, so those tests work on copies of the shared one. Bad input such as an unknown column is
 * expected to be skipped or to give a neutral result.
 */
#include "util/dataframe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tbn {
namespace {

Value I(std::int64_t i) {
    return Value::integer(i);
}
Value F(double f) {
    return Value::number(f);
}
Value S(std::string s) {
    return Value::string(std::move(s));
}
const Value N = Value::null();

// One column "v" with the given cells, and a second column "pos" with the input position.
DataFrame column_frame(const std::vector<Value>& cells) {
    // The position column travels with its row, so it can tell where a row stood before an
    // operation.
    DataFrame f{{"v", "pos"}, {}};
    for (std::size_t i = 0; i < cells.size(); ++i)
        f.rows.push_back({cells[i], I(static_cast<std::int64_t>(i))});
    return f;
}

// A null cell appears as "None" here, and the integer 1 looks the same as the text "1".
std::vector<std::string> texts_of(const DataFrame& f, std::size_t col) {
    std::vector<std::string> out;
    for (const auto& row : f.rows) out.push_back(value_to_text(row[col]));
    return out;
}

// Row and column counts are independent: a frame that lost all its columns must still hold its
// rows, each of them empty.
void expect_rectangular(const DataFrame& f) {
    for (const auto& row : f.rows) EXPECT_EQ(row.size(), f.columns.size());
}

const DataFrame abc{{"a", "b", "c"}, {{I(1), S("x"), N}, {I(2), S("y"), F(0.5)}}};

TEST(DataFrameLookup, ColumnIndex) {
    DataFrame f{{"Name", "name", "name"}, {}};
    // The match is case-sensitive and the first of two equal names wins, hence 1 and not 2.
    EXPECT_EQ(column_index(f, "name"), 1u);
    EXPECT_EQ(column_index(f, "Name"), 0u);
    EXPECT_EQ(column_index(f, "NAME"), std::nullopt);
    EXPECT_EQ(column_index(f, ""), std::nullopt);
}

TEST(DataFrameRows, HeadAndFilter) {
    EXPECT_EQ(head_rows(abc, 0).rows.size(), 0u);
    EXPECT_EQ(head_rows(abc, 0).columns, abc.columns);
    EXPECT_EQ(head_rows(abc, 1).rows, std::vector<Row>{abc.rows[0]});
    EXPECT_EQ(head_rows(abc, 99).rows, abc.rows);

    struct Case {
        std::vector<bool> mask;
        std::vector<std::string> kept;  // column a
    };
    // Rows beyond the end of a short mask are dropped, so an empty mask keeps none; flags beyond
    // the last row are ignored.
    const Case cases[] = {
        {{true, true}, {"1", "2"}},       {{false, true}, {"2"}}, {{true}, {"1"}}, {{}, {}},
        {{true, true, true}, {"1", "2"}},
    };
    for (const auto& c : cases) {
        DataFrame out = filter_rows(abc, c.mask);
        EXPECT_EQ(out.columns, abc.columns);
        EXPECT_EQ(texts_of(out, 0), c.kept);
    }
}

TEST(DataFrameColumns, SelectAndSkip) {
    // The result follows the requested order, not the frame's, and the unknown "x" is left out
    // without an error.
    DataFrame sel = select_columns(abc, {"b", "x", "a"});
    EXPECT_EQ(sel.columns, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(sel.rows[1], (Row{S("y"), I(2)}));
    expect_rectangular(sel);

    DataFrame twice = select_columns(abc, {"a", "a"});
    EXPECT_EQ(twice.columns, (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(twice.rows[0], (Row{I(1), I(1)}));

    DataFrame none = select_columns(abc, {"zz"});
    EXPECT_TRUE(none.columns.empty());
    EXPECT_EQ(none.rows.size(), 2u);
    expect_rectangular(none);

    DataFrame skipped = skip_columns(abc, 2);
    EXPECT_EQ(skipped.columns, std::vector<std::string>{"c"});
    EXPECT_EQ(skipped.rows[1], Row{F(0.5)});
    DataFrame all_gone = skip_columns(abc, 5);
    EXPECT_TRUE(all_gone.columns.empty());
    EXPECT_EQ(all_gone.rows.size(), 2u);
    expect_rectangular(all_gone);
    EXPECT_EQ(abc.columns.size(), 3u) << "the input stays unchanged";
}

TEST(DataFrameColumns, InsertFrontAndRename) {
    DataFrame f = abc;
    // One value for two rows: the second row is filled with null so that the frame stays
    // rectangular.
    insert_column_front(f, "n", {I(7)});
    EXPECT_EQ(f.columns, (std::vector<std::string>{"n", "a", "b", "c"}));
    EXPECT_EQ(f.rows[0][0], I(7));
    EXPECT_EQ(f.rows[1][0], N);
    expect_rectangular(f);

    DataFrame g = abc;
    // The third value has no row to go to and is dropped.
    insert_column_front(g, "n", {I(1), I(2), I(3)});
    EXPECT_EQ(texts_of(g, 0), (std::vector<std::string>{"1", "2"}));

    DataFrame r{{"a", "b", "a"}, {}};
    // Both columns named "a" are renamed, and the entry for the absent "zz" has no effect.
    rename_columns(r, {{"a", "x"}, {"zz", "q"}});
    EXPECT_EQ(r.columns, (std::vector<std::string>{"x", "b", "x"}));
    rename_columns(r, {});
    EXPECT_EQ(r.columns, (std::vector<std::string>{"x", "b", "x"}));
}

TEST(DataFrameSum, Cases) {
    struct Case {
        const char* label;
        std::vector<Value> cells;
        double sum;
    };
    // Nulls are skipped and true counts as 1, so the first case is 1 + 2.5 + 1. A column of texts
    // is joined before it is read as a number, so "1" and "2" give 12 and not 3. Mixing text with
    // numbers, or holding a date or bytes, makes the sum 0.
    const Case cases[] = {
        {"numbers", {I(1), F(2.5), N, Value::boolean(true)}, 4.5},
        {"texts concatenate", {S("1"), S("2")}, 12},
        {"one text", {S("3.5")}, 3.5},
        {"text and number", {S("1"), I(2)}, 0},
        {"text that does not read", {S("a"), N}, 0},
        {"empty text beside null", {S(""), N}, 0},
        {"only null", {N, N}, 0},
        {"date", {I(1), Value::date("2024-01-02")}, 0},
        {"datetime alone", {Value::date_time("2024-01-02 00:00:00")}, 0},
        {"bytes", {Value::bytes({'1'})}, 0},
        {"no rows", {}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(sum_column(column_frame(c.cells), "v"), c.sum) << c.label;
    EXPECT_EQ(sum_column(abc, "missing"), 0);
}

TEST(DataFrameSort, OneKey) {
    // Ascending order puts numbers first, by value so that 2 precedes 10, then texts, then null.
    // Descending reverses the whole order, which brings null to the front.
    const std::vector<Value> mixed = {I(10), S("b"), N, I(2), S("a")};
    EXPECT_EQ(texts_of(sort_rows(column_frame(mixed), {"v"}, {true}), 0),
              (std::vector<std::string>{"2", "10", "a", "b", "None"}));
    EXPECT_EQ(texts_of(sort_rows(column_frame(mixed), {"v"}, {false}), 0),
              (std::vector<std::string>{"None", "b", "a", "10", "2"}));
    // A key without a flag sorts ascending.
    EXPECT_EQ(texts_of(sort_rows(column_frame(mixed), {"v"}, {}), 0),
              (std::vector<std::string>{"2", "10", "a", "b", "None"}));
}

TEST(DataFrameSort, StableAndMultiKey) {
    DataFrame f{
        {"x", "y", "pos"},
        {{I(1), S("b"), I(0)}, {I(1), S("a"), I(1)}, {I(0), S("b"), I(2)}, {I(1), S("a"), I(3)}}};
    // Row 2 has the smallest x. Among the others, rows 1 and 3 tie on both keys and keep their
    // input order, and row 0 follows with the larger y.
    EXPECT_EQ(texts_of(sort_rows(f, {"x", "y"}, {true, true}), 2),
              (std::vector<std::string>{"2", "1", "3", "0"}));
    EXPECT_EQ(texts_of(sort_rows(f, {"y"}, {true}), 2),
              (std::vector<std::string>{"1", "3", "0", "2"}));
    // A missing key is skipped together with its own flag.
    EXPECT_EQ(texts_of(sort_rows(f, {"missing", "x"}, {true, false}), 2),
              (std::vector<std::string>{"0", "1", "3", "2"}));
    // With no usable key left, the rows keep their input order even though the flag asks for
    // descending.
    EXPECT_EQ(texts_of(sort_rows(f, {"missing"}, {false}), 2),
              (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(f.rows[0][2], I(0)) << "the input stays unchanged";
}

// A NaN compares false with every number, so a plain less-than is no valid ordering for a sort and
// could leave the numbers around it out of order.
TEST(DataFrameSort, NaNAmongNumbersEndsAndKeepsNumbersOrdered) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Value> cells;
    // Every ninth cell is a NaN and the rest are scattered over 0 to 96. Positions 1 and 98 both
    // give 53, so neighbours may be equal and the check below allows that.
    for (int i = 0; i < 100; ++i) cells.push_back(i % 9 == 0 ? F(nan) : I((i * 53) % 97));
    DataFrame sorted = sort_rows(column_frame(cells), {"v"}, {true});
    ASSERT_EQ(sorted.rows.size(), cells.size());
    double last = -1;
    bool in_nans = false;
    for (const auto& row : sorted.rows) {
        double v = value_sort_key(row[0]).number;
        if (std::isnan(v)) {
            in_nans = true;
            continue;
        }
        EXPECT_FALSE(in_nans) << "numbers after a NaN";
        EXPECT_GE(v, last);
        last = v;
    }
}

// Pairs come in column order, and cells keep their types instead of becoming text.
TEST(DataFrameRecords, PairsNamesWithCells) {
    auto records = rows_to_records(abc);
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(records[1].size(), 3u);
    EXPECT_EQ(records[1][0], (std::pair<std::string, Value>{"a", I(2)}));
    EXPECT_EQ(records[1][2], (std::pair<std::string, Value>{"c", F(0.5)}));
}

}  // namespace
}  // namespace tbn
