#include "util/template_kind.h"

#include <gtest/gtest.h>

namespace tbn {
namespace {

TEST(TemplateKind, TemplatesAndOutputsByName) {
    struct Case {
        const char* name;
        TemplateKind template_kind;
        TemplateKind output_kind;
    };
    const Case cases[] = {
        {"report.xlsx", TemplateKind::Excel, TemplateKind::Excel},
        {"REPORT.XLSX", TemplateKind::Excel, TemplateKind::Excel},
        {"letter.DocX", TemplateKind::Word, TemplateKind::Word},
        {"list.csv", TemplateKind::Text, TemplateKind::Text},
        {"page.HTM", TemplateKind::Text, TemplateKind::Text},
        // A template of no known kind is tried as a workbook; an output is read as text.
        {"old.xls", TemplateKind::Excel, TemplateKind::Text},
        {"noext", TemplateKind::Excel, TemplateKind::Text},
        {".xlsx", TemplateKind::Excel, TemplateKind::Text},
        {".docx", TemplateKind::Word, TemplateKind::Text},
        {"a.xlsx.bak", TemplateKind::Excel, TemplateKind::Text},
        {"a.xlsxx", TemplateKind::Excel, TemplateKind::Text},
        {"", TemplateKind::Excel, TemplateKind::Text},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(template_kind_of(c.name), c.template_kind) << c.name;
        EXPECT_EQ(output_kind_of(c.name), c.output_kind) << c.name;
    }
}

}  // namespace
}  // namespace tbn
