/*
 * Holds the preview of a workbook in memory to the preview of the same workbook saved and read
 * back: content, columns, rows and formatting must agree, or both must fail with the same message.
 * expect_same_preview does the comparing; the tests feed it fixture templates, as read and with
 * the first sheet marked as changed, and a sheet filled with many kinds of value. The last test
 * goes through stage_run_preview with a workbook held by a shared pointer, and checks the text
 * shown and that the workbook is let go.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

#include "ooxml/workbook.h"
#include "preview/report_preview.h"
#include "preview/workbook_preview.h"

namespace tbn::preview {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const std::string& folder, const std::string& name) {
    return fs::path(TBN_FIXTURES) / folder / name;
}

// Saves the workbook, reads the file back as a preview and compares it with the preview of the
// workbook in memory, text for text.
void expect_same_preview(ooxml::Workbook& book, const std::string& what,
                         const PreviewBounds& bounds = {}) {
    auto bytes = book.save_to_bytes();
    ASSERT_TRUE(bytes) << what << ": " << bytes.error().message;
    // `what` becomes part of the file name as well as the failure label, so it may hold only
    // characters that a file name allows.
    fs::path path = fs::path(::testing::TempDir()) / ("tbn_filled_" + what + ".xlsx");
    std::ofstream(path, std::ios::binary).write(bytes->data(), static_cast<long>(bytes->size()));
    auto from_file = read_workbook_preview(path, bounds);
    auto in_memory = read_workbook_preview(book, bounds);
    // A failure is a valid outcome as long as both sides share it, which lets templates that
    // cannot be previewed stay in the list.
    ASSERT_EQ(from_file.has_value(), in_memory.has_value()) << what;
    if (!from_file) {
        EXPECT_EQ(in_memory.error().message, from_file.error().message) << what;
        return;
    }
    EXPECT_EQ(in_memory->content, from_file->content) << what;
    EXPECT_EQ(in_memory->columns, from_file->columns) << what;
    EXPECT_EQ(in_memory->rows.text, from_file->rows.text) << what;
    EXPECT_EQ(in_memory->formatting.text, from_file->formatting.text) << what;
    fs::remove(path);
}

TEST(FilledWorkbookPreview, TemplatesAsReadMatchTheirSavedFiles) {
    const std::pair<const char*, const char*> files[] = {
        {"preview", "plain.xlsx"},          {"preview", "styled.xlsx"},
        {"preview", "bad_error_code.xlsx"}, {"xlsx", "engine_fill.xlsx"},
        {"xlsx", "engine_hfill.xlsx"},      {"xlsx", "engine_options.xlsx"},
        {"xlsx", "engine_parts.xlsx"},      {"xlsx", "engine_values.xlsx"},
        {"xlsx", "engine_vfill.xlsx"},      {"xlsx", "layer_basic.xlsx"},
        {"xlsx", "shared_formulas.xlsx"},   {"xlsx", "bench_template.xlsx"},
    };
    for (const auto& [folder, name] : files) {
        auto book = ooxml::Workbook::open_file(fixture(folder, name));
        ASSERT_TRUE(book) << name << ": " << book.error().message;
        expect_same_preview(*book, std::string("unchanged_") + name);
        // The same once the first sheet is rewritten.
        if (auto* sheet = book->sheet(0)) {
            // No value is altered, so a difference found after this comes from writing the sheet
            // anew and not from its data.
            sheet->mark_changed();
            expect_same_preview(*book, std::string("rewritten_") + name);
        }
    }
}

TEST(FilledWorkbookPreview, EveryKindOfCellMatchesTheSavedFile) {
    auto book = ooxml::Workbook::open_file(fixture("preview", "styled.xlsx"));
    ASSERT_TRUE(book) << book.error().message;
    ooxml::Worksheet& ws = *book->sheet(0);
    // Values whose text form is easy to get wrong: negative zero, 0.1 + 0.2, which is not exactly
    // 0.3, a whole number beyond 2^53 that a double cannot hold digit for digit, and infinity and
    // NaN.
    const double numbers[] = {0.0,
                              -0.0,
                              1e20,
                              0.1 + 0.2,
                              -2.5,
                              1e-7,
                              123456789012345678.0,
                              std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    std::uint32_t row = 20;
    // The nine numbers take rows 20 to 28 of column 1 and the ten texts rows 20 to 29 of column 2,
    // so no value overwrites another.
    for (double n : numbers) ws.cell(row++, 1).set_number(n);
    // Edge spaces, carriage returns, a control character, a byte that is not UTF-8 and markup
    // signs can all change on the way through XML. "12.50" and "1e5" are texts that look like
    // numbers.
    const std::string texts[] = {"",          " padded ", "line\r\nbreak\rcr",
                                 "tab\there", "bell\x07", "bad \xff utf8",
                                 "<&>\"'",    "   ",      "12.50",
                                 "1e5"};
    row = 20;
    for (const auto& t : texts) ws.cell(row++, 2).set_string(t);
    ws.cell(20, 3).set_bool(true);
    ws.cell(21, 3).set_bool(false);
    ws.cell(22, 3).set_error("#N/A");
    ws.cell(23, 3).set_formula("1+1");
    ws.cell(24, 3).set_string("from a formula");
    // Here a text is set before the formula, and a number in row 25, whereas row 23 gets a formula
    // with no value set first.
    ws.cell(24, 3).set_formula("\"x\"");
    ws.cell(25, 3).set_number(7);
    ws.cell(25, 3).set_formula("3+4");
    ws.cell(26, 3).load_value(ooxml::CellKind::IsoDate, 0, 0, "2024-02-29T00:00:00");
    // Loads a bare shared string index instead of a text; both previews must treat an index as
    // large as 99999 alike.
    ws.cell(27, 3).load_value(ooxml::CellKind::SharedString, 0, 99999, {});
    // This cell and the next get a style but no value, so they test whether both sides see styled
    // blanks the same way.
    ws.cell(28, 3).set_style(2);
    ws.cell(29, 5).set_style(0);
    for (std::uint32_t s = 0; s < 4; ++s) ws.cell(30, 1 + s).set_number(1234.5678 + s);
    // The styles are set after the numbers, so each of the four cells shows a similar number under
    // a different style index.
    for (std::uint32_t s = 0; s < 4; ++s) ws.cell(30, 1 + s).set_style(s);
    ws.set_row_height(31, 33.75, true);
    ws.set_row_height(20, 12.3, false);
    ws.set_column_width(4, 21.5);
    ws.set_column_width(6, 0.5);
    // The corners are row and column pairs: rows 32 to 33 across columns 1 to 3, with the text in
    // the top left cell.
    ws.add_merged_range({{32, 1}, {33, 3}});
    ws.cell(32, 1).set_string("merged");
    expect_same_preview(*book, "every_kind");
    // A window smaller than the sheet cuts both the same way.
    expect_same_preview(*book, "every_kind_window", {3, 40});

    // Added only now so that the comparisons above run without it. In row 40 the cell lies outside
    // the {3, 30} window of the last call, where both sides must still agree.
    ws.cell(40, 1).set_error("#SPILL!");
    expect_same_preview(*book, "bad_error_in_window");
    expect_same_preview(*book, "bad_error_outside_window", {3, 30});
}

TEST(FilledWorkbookPreview, RunPreviewOfAHeldWorkbookNeverFails) {
    const auto run_preview = [](std::shared_ptr<const ooxml::Workbook> book) {
        // Only the workbook is set and no output path, so the preview has to come from memory.
        engine::ReportRunResult run;
        run.workbook = std::move(book);
        return stage_run_preview(run).preview.content;
    };
    auto book = ooxml::Workbook::open_file(fixture("preview", "no_worksheet.xlsx"));
    // A workbook without a worksheet opens, but its preview fails; the reason arrives as the
    // content instead of an error.
    ASSERT_TRUE(book) << book.error().message;
    EXPECT_EQ(run_preview(std::make_shared<ooxml::Workbook>(*std::move(book))),
              "(Preview generation failed: No worksheet)");
    auto plain = ooxml::Workbook::open_file(fixture("preview", "plain.xlsx"));
    ASSERT_TRUE(plain);
    auto shared = std::make_shared<const ooxml::Workbook>(*std::move(plain));
    // A weak pointer does not keep the workbook alive, so it can tell when the last owner is gone.
    std::weak_ptr<const ooxml::Workbook> watch = shared;
    // The only strong reference moves into the run, which ends with the lambda along with its
    // staged preview. Passing a copy would keep `shared` as an owner and make the expired() check
    // fail.
    EXPECT_EQ(run_preview(std::move(shared)),
              read_workbook_preview(fixture("preview", "plain.xlsx"))->content);
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace tbn::preview
