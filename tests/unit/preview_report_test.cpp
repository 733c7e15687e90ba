/*
 * Puts files of known content through stage_run_preview and checks the content, columns, rows and
 * formatting that come back. The run's kind picks the reader: text is decoded, a workbook gives a
 * table with formatting, and a Word document gives lines with tabs between table cells. When a
 * reader fails, its message becomes the preview's content, so the caller has no error to handle.
 * Two tests call the decoding functions directly to reach the malformed flag and the borders
 * between chunks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "preview/report_preview.h"
#include "util/text_decode.h"

namespace tbn::preview {
namespace {

namespace fs = std::filesystem;

fs::path write_temp(const std::string& name, const std::string& bytes) {
    fs::path path = fs::path(::testing::TempDir()) / ("tbn_report_preview_" + name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

fs::path fixture(const std::string& name) {
    return fs::path(TBN_FIXTURES) / "preview" / name;
}

// What a run that saved `path` shows: the run's kind, not the file's name, picks the reader.
ReportPreview run_preview(const fs::path& path, TemplateKind kind) {
    engine::ReportRunResult run;
    run.output_path = path;
    run.kind = kind;
    StagedPreview staged = stage_run_preview(run);
    EXPECT_EQ(staged.sheet, nullptr);  // a saved file's formatting is read whole
    return std::move(staged.preview);
}

const std::string gbk_chinese = "\xD6\xD0\xCE\xC4";  // 中文 in GBK
// The same two characters as gbk_chinese, three bytes each.
const std::string utf8_chinese = "\xE4\xB8\xAD\xE6\x96\x87";
// U+FFFD in UTF-8, expected wherever the input cannot be decoded.
const std::string replacement = "\xEF\xBF\xBD";

TEST(PreviewReport, TextPreviewDecodesByMarkThenUtf8ThenGbk) {
    struct TextCase {
        const char* what;
        std::string bytes;
        std::string content;
    };
    // A mark settles the encoding: behind a UTF-8 mark the four GBK bytes become four replacement
    // characters, with no second try. Without a mark, valid UTF-8 is kept and malformed input is
    // read as GBK. Unmarked UTF-16 therefore keeps its zero bytes, since they are valid UTF-8. The
    // explicit lengths are needed because a string built from a plain literal would end at the
    // first zero byte.
    const TextCase cases[] = {
        {"plain UTF-8", "a,b\n" + utf8_chinese, "a,b\n" + utf8_chinese},
        {"UTF-8 mark skipped", "\xEF\xBB\xBFhi", "hi"},
        {"GBK without mark", "x=" + gbk_chinese, "x=" + utf8_chinese},
        {"GBK behind a UTF-8 mark stays UTF-8", "\xEF\xBB\xBF" + gbk_chinese,
         replacement + replacement + replacement + replacement},
        {"UTF-16LE with mark",
         std::string("\xFF\xFE"
                     "h\0i\0\x2D\x4E",
                     8),
         "hi"
         "\xE4\xB8\xAD"},
        {"UTF-16BE with mark", std::string("\xFE\xFF\0h\0i\x4E\x2D", 8),
         "hi"
         "\xE4\xB8\xAD"},
        {"UTF-16LE without mark", std::string("h\0i\0", 4), std::string("h\0i\0", 4)},
        {"UTF-16 odd last byte", std::string("\xFF\xFEh\0i", 5), "h" + replacement},
        {"UTF-16 lone surrogate", std::string("\xFF\xFE\x00\xD8h\0", 6), replacement + "h"},
        {"mark longer than the file: malformed UTF-8, read as GBK", "\xEF\xBB", "\xE9\x94\x98"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        ReportPreview preview = run_preview(write_temp("text.txt", c.bytes), TemplateKind::Text);
        EXPECT_EQ(preview.content, c.content) << c.what;
        // Text has no table, so the rows are the JSON text of an empty array and the formatting is
        // an empty object.
        EXPECT_TRUE(preview.columns.empty() && preview.rows.text == "[]") << c.what;
        EXPECT_EQ(preview.formatting.parse(), Json::object()) << c.what;
    }
}

TEST(PreviewReport, GbkRetryCoversTheWholeFile) {
    // Valid UTF-8 first, then a GBK pair: the whole file is read as GBK.
    std::string bytes = "ok " + gbk_chinese;
    EXPECT_EQ(decode_preview_text(bytes), "ok " + utf8_chinese);
    // Asked for UTF-8 outright, decode_text must flag these bytes as malformed; the plain ASCII
    // below must not be flagged.
    DecodedText utf8 = decode_text(bytes, TextEncoding::Utf8);
    EXPECT_TRUE(utf8.malformed);
    EXPECT_FALSE(decode_text("ok", TextEncoding::Utf8).malformed);
}

TEST(PreviewReport, SupplementaryCharactersAcrossDecodeChunks) {
    std::string emoji = "\xF0\x9F\x98\x80";
    // The emoji is four bytes in UTF-8 and a pair of units in UTF-16. Counted in units, it ends
    // right at 16384 after 16382 letters, straddles that border after 16383 and starts on it after
    // 16384. The lead of 40000 puts it far behind the border. Losing or splitting the pair would
    // change the text.
    for (std::size_t lead : {16382u, 16383u, 16384u, 40000u}) {
        std::string text = std::string(lead, 'a') + emoji + "z";
        EXPECT_EQ(decode_preview_text(text), text) << lead;
    }
}

TEST(PreviewReport, ChoosesTheReaderByTheRunsKind) {
    std::string workbook;
    {
        std::ifstream in(fixture("styled.xlsx"), std::ios::binary);
        workbook.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The workbook's bytes sit under a name ending in .bin, so only the kind can lead to the
    // workbook reader.
    ReportPreview sheet = run_preview(write_temp("out.bin", workbook), TemplateKind::Excel);
    EXPECT_EQ(sheet.formatting.parse()["totalRows"], 5);
    // Column names come back as the sheet holds them, with <, & and quotes not escaped for HTML.
    EXPECT_EQ(sheet.columns.front(), "Sales <Q1> & \"more\"");

    // Names that would suggest another reader do not steer it.
    struct NameCase {
        const char* name;
        std::string bytes;
    };
    const NameCase names[] = {
        {"out.XLSX", "raw,bytes"}, {"out.DocX", "a,b"}, {".xlsx", "dotfile"}, {"noext", "bare"}};
    for (const auto& c : names) {
        // The opposite check: names that end like workbooks or documents hold plain text, and the
        // Text kind returns their bytes unchanged.
        ReportPreview text = run_preview(write_temp(c.name, c.bytes), TemplateKind::Text);
        EXPECT_EQ(text.content, c.bytes) << c.name;
        EXPECT_EQ(text.formatting.parse(), Json::object()) << c.name;
    }

    ReportPreview word = run_preview(fixture("report.docx"), TemplateKind::Word);
    // The table's cells once each, in their rows.
    EXPECT_EQ(word.content, "Monthly report\nRegion\tAmount\nNorth\t1234.5");
    EXPECT_TRUE(word.columns.empty() && word.rows.text == "[]");
    EXPECT_EQ(word.formatting.parse(), Json::object());
}

TEST(PreviewReport, FailuresBecomeThePreviewText) {
    // Writing the file and then removing it gives a path in an existing folder that leads to
    // nothing, so the message is the system's own for a missing file.
    fs::path gone = write_temp("gone.txt", "x");
    fs::remove(gone);
    EXPECT_EQ(run_preview(gone, TemplateKind::Text).content,
              "(Preview generation failed: No such file or directory)");

    ReportPreview sheetless = run_preview(fixture("no_worksheet.xlsx"), TemplateKind::Excel);
    EXPECT_EQ(sheetless.content, "(Preview generation failed: No worksheet)");
    EXPECT_EQ(sheetless.formatting.parse(), Json::object());

    // These failures arise in different readers, so the loop compares only the opening that the
    // messages share and not the reason after it.
    struct FailureCase {
        const char* what;
        fs::path path;
        TemplateKind kind;
    };
    const FailureCase cases[] = {
        {"Word output that is no zip", write_temp("broken.docx", "not a zip"), TemplateKind::Word},
        {"text in a workbook's place", write_temp("text.xlsx", "a,b"), TemplateKind::Excel},
        {"a folder", fs::path(::testing::TempDir()), TemplateKind::Text},
    };
    for (const auto& c : cases) {
        ReportPreview preview = run_preview(c.path, c.kind);
        EXPECT_TRUE(preview.content.starts_with("(Preview generation failed: "))
            << c.what << ": " << preview.content;
        EXPECT_EQ(preview.formatting.parse(), Json::object()) << c.what;
    }
}

}  // namespace
}  // namespace tbn::preview
