/*
 * Checks how a template's kind is found from its file names and how each kind is named. One
 * function judges a single name by its ending; the other weighs the uploaded name against the
 * stored path. Excel is the answer whenever nothing else matches, so neither function needs a
 * failure value.
 */
#include "util/template_kind.h"

#include <gtest/gtest.h>

namespace tbn {
namespace {

// Case does not matter, and the ending counts even when nothing stands before it: ".docx" is Word,
// although std::filesystem would report no extension for such a name.
TEST(TemplateKind, TemplatesByName) {
    struct Case {
        const char* name;
        TemplateKind kind;
    };
    const Case cases[] = {
        {"report.xlsx", TemplateKind::Excel},
        {"REPORT.XLSX", TemplateKind::Excel},
        {"letter.DocX", TemplateKind::Word},
        {"list.csv", TemplateKind::Text},
        {"page.HTM", TemplateKind::Text},
        // A template of no known kind is tried as a workbook.
        {"old.xls", TemplateKind::Excel},
        {"noext", TemplateKind::Excel},
        {".xlsx", TemplateKind::Excel},
        {".docx", TemplateKind::Word},
        {"a.xlsx.bak", TemplateKind::Excel},
        {"a.xlsxx", TemplateKind::Excel},
        {"", TemplateKind::Excel},
    };
    for (const Case& c : cases) EXPECT_EQ(template_kind_of(c.name), c.kind) << c.name;
}

// A run reads a Word template by its stored path and a text one by its uploaded name.
TEST(TemplateKind, StoredTemplatesByBothNames) {
    struct Case {
        const char* file_name;
        const char* file_path;
        TemplateKind kind;
    };
    // The path is asked first and only for Word: "a.docx" stored as a.xlsx is Excel, and
    // "list.csv" stored as list.docx is Word. After that the uploaded name alone can make it text,
    // as with "list.txt" stored without an ending.
    const Case cases[] = {
        {"a.xlsx", "/t/a.xlsx", TemplateKind::Excel},
        {"a.xls", "/t/a.xls", TemplateKind::Excel},
        {"Letter.DOCX", "/t/Letter_1.DOCX", TemplateKind::Word},
        {"a.xlsx", "/t/a.docx", TemplateKind::Word},
        {"a.docx", "/t/a.xlsx", TemplateKind::Excel},
        {"list.CSV", "/t/list.csv", TemplateKind::Text},
        {"list.csv", "/t/list.docx", TemplateKind::Word},
        {"list.txt", "/t/list", TemplateKind::Text},
        {"", "", TemplateKind::Excel},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stored_template_kind(c.file_name, c.file_path), c.kind)
            << c.file_name << " at " << c.file_path;
    }
}

TEST(TemplateKind, EachKindHasOneRowOfNames) {
    struct Case {
        TemplateKind kind;
        std::string_view file_type, word;
    };
    const Case cases[] = {{TemplateKind::Excel, "excel", "Excel"},
                          {TemplateKind::Word, "word", "Word"},
                          {TemplateKind::Text, "text", "Text"}};
    for (const Case& c : cases) {
        EXPECT_EQ(kind_name(c.kind).kind, c.kind) << c.word;
        EXPECT_EQ(kind_name(c.kind).file_type, c.file_type) << c.word;
        EXPECT_EQ(kind_name(c.kind).word, c.word);
    }
    // A kind added to the table without a case here fails this check.
    EXPECT_EQ(kTemplateKindNames.size(), std::size(cases));
}

}  // namespace
}  // namespace tbn
