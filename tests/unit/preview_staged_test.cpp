#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "preview/workbook_preview.h"
#include "preview/xlsx_workbook.h"
#include "util/json_text.h"
#include "util/text_spool.h"

namespace tbn::preview {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const std::string& name) {
    return fs::path(TBN_FIXTURES) / "preview" / name;
}

// What a spool holds, read back from memory or from its file.
std::string spooled_text(TextSpool& spool) {
    auto done = spool.finish();
    EXPECT_TRUE(done) << done.error().message;
    if (!done || !done->file) return done ? done->text : std::string();
    std::string whole, piece;
    while (done->file->read_piece(piece, 100) && !piece.empty()) whole += piece;
    return whole;
}

// Written in pieces, spilled to a file a row at a time, the formatting and its HTML read the
// same as the preview held whole: the answers that write them so must not differ from it.
TEST(StagedPreview, WritesTheFormattingAsThePreviewHoldsIt) {
    for (const char* name : {"plain.xlsx", "styled.xlsx"}) {
        SCOPED_TRACE(name);
        auto whole = read_workbook_preview(fixture(name));
        ASSERT_TRUE(whole);
        auto book = read_preview_workbook(fixture(name), {});
        ASSERT_TRUE(book);
        StagedPreview staged = stage_workbook_preview(*std::move(book));
        ASSERT_NE(staged.sheet, nullptr);
        EXPECT_EQ(staged.preview.content, whole->content);
        EXPECT_EQ(staged.preview.columns, whole->columns);
        EXPECT_EQ(staged.preview.rows.text, whole->rows.text);

        TextSpool formatting(0);
        staged.write_formatting(formatting);
        EXPECT_EQ(spooled_text(formatting), whole->formatting.text);
        TextSpool html(0);
        staged.write_excel_html(html);
        auto expected_html = json_member_text(whole->formatting.text, "excelHtml");
        ASSERT_TRUE(expected_html);
        EXPECT_EQ(spooled_text(html), *expected_html);
        EXPECT_GT(expected_html->size(), 100u);
    }
}

// A preview without a sheet writes its own formatting, and an empty HTML.
TEST(StagedPreview, WithoutASheetWritesWhatThePreviewHolds) {
    StagedPreview staged{failure_preview("gone"), nullptr};
    TextSpool formatting(SIZE_MAX), html(SIZE_MAX);
    staged.write_formatting(formatting);
    staged.write_excel_html(html);
    EXPECT_EQ(spooled_text(formatting), "{}");
    EXPECT_EQ(spooled_text(html), R"("")");
}

}  // namespace
}  // namespace tbn::preview
