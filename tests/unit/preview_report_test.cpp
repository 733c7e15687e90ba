#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "preview/report_preview.h"
#include "preview/text_decode.h"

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

Result<std::string> word_text(const fs::path& path) {
    return "word preview of " + path.filename().string();
}

Result<std::string> word_failure(const fs::path&) {
    return fail("ZipError: not a zip archive");
}

const std::string gbk_chinese = "\xD6\xD0\xCE\xC4";  // 中文 in GBK
const std::string utf8_chinese = "\xE4\xB8\xAD\xE6\x96\x87";
const std::string replacement = "\xEF\xBF\xBD";

TEST(PreviewReport, TextPreviewDecodesByMarkThenUtf8ThenGbk) {
    struct TextCase {
        const char* what;
        std::string bytes;
        std::string content;
    };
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
        ReportPreview preview = build_report_preview(write_temp("text.txt", c.bytes), word_text);
        EXPECT_EQ(preview.content, c.content) << c.what;
        EXPECT_TRUE(preview.columns.empty() && preview.rows.text == "[]") << c.what;
        EXPECT_EQ(preview.formatting.parse(), Json::object()) << c.what;
        EXPECT_FALSE(preview.preview_file.has_value());
    }
}

TEST(PreviewReport, GbkRetryCoversTheWholeFile) {
    // Valid UTF-8 first, then a GBK pair: the whole file is read as GBK.
    std::string bytes = "ok " + gbk_chinese;
    EXPECT_EQ(decode_preview_text(bytes), "ok " + utf8_chinese);
    DecodedText utf8 = decode_text(bytes, TextEncoding::Utf8);
    EXPECT_TRUE(utf8.malformed);
    EXPECT_FALSE(decode_text("ok", TextEncoding::Utf8).malformed);
}

TEST(PreviewReport, SupplementaryCharactersAcrossDecodeChunks) {
    std::string emoji = "\xF0\x9F\x98\x80";
    for (std::size_t lead : {16382u, 16383u, 16384u, 40000u}) {
        std::string text = std::string(lead, 'a') + emoji + "z";
        EXPECT_EQ(decode_preview_text(text), text) << lead;
    }
}

TEST(PreviewReport, ChoosesTheReaderByExtension) {
    std::string workbook;
    {
        std::ifstream in(fixture("styled.xlsx"), std::ios::binary);
        workbook.assign(std::istreambuf_iterator<char>(in), {});
    }
    ReportPreview upper = build_report_preview(write_temp("out.XLSX", workbook), word_text);
    EXPECT_EQ(upper.formatting.parse()["totalRows"], 5);
    EXPECT_EQ(upper.columns.front(), "Sales <Q1> & \"more\"");

    ReportPreview xls = build_report_preview(write_temp("out.xls", "raw,bytes"), word_text);
    EXPECT_EQ(xls.content, "raw,bytes");
    EXPECT_EQ(xls.formatting.parse(), Json::object());

    ReportPreview csv = build_report_preview(write_temp("out.csv", "a,b"), word_text);
    EXPECT_EQ(csv.content, "a,b");

    ReportPreview word = build_report_preview(write_temp("out.DocX", "ignored"), word_text);
    EXPECT_EQ(word.content, "word preview of tbn_report_preview_out.DocX");
    EXPECT_TRUE(word.columns.empty() && word.rows.text == "[]");
    EXPECT_EQ(word.formatting.parse(), Json::object());

    fs::path folder = fs::path(::testing::TempDir()) / "tbn_report_preview_dir";
    fs::create_directories(folder);
    std::ofstream(folder / ".xlsx") << "dotfile";
    ReportPreview hidden = build_report_preview(folder / ".xlsx", word_text);
    EXPECT_EQ(hidden.content, "dotfile");
    ReportPreview bare = build_report_preview(write_temp("noext", "bare"), word_text);
    EXPECT_EQ(bare.content, "bare");
}

TEST(PreviewReport, FailuresBecomeThePreviewText) {
    fs::path gone = write_temp("gone.txt", "x");
    fs::remove(gone);
    EXPECT_EQ(build_report_preview(gone, word_text).content,
              "(Preview generation failed: No such file or directory)");

    ReportPreview sheetless = build_report_preview(fixture("no_worksheet.xlsx"), word_text);
    EXPECT_EQ(sheetless.content, "(Preview generation failed: No worksheet)");
    EXPECT_EQ(sheetless.formatting.parse(), Json::object());

    ReportPreview word = build_report_preview(write_temp("bad.docx", "x"), word_failure);
    EXPECT_EQ(word.content, "(Preview generation failed: ZipError: not a zip archive)");

    ReportPreview folder = build_report_preview(fs::path(::testing::TempDir()), word_text);
    EXPECT_TRUE(folder.content.starts_with("(Preview generation failed: ")) << folder.content;
}

TEST(PreviewReport, WordReportThroughTheWordEngine) {
    ReportPreview preview = build_report_preview(fixture("report.docx"));
    // The table's cells once each, in their rows.
    EXPECT_EQ(preview.content, "Monthly report\nRegion\tAmount\nNorth\t1234.5");
    EXPECT_TRUE(preview.columns.empty() && preview.rows.text == "[]");
    EXPECT_EQ(preview.formatting.parse(), Json::object());

    ReportPreview broken = build_report_preview(write_temp("broken.docx", "not a zip"));
    EXPECT_TRUE(broken.content.starts_with("(Preview generation failed: ")) << broken.content;
    EXPECT_EQ(broken.formatting.parse(), Json::object());
}

}  // namespace
}  // namespace tbn::preview
