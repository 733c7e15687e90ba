// The kind of a report template, told by its file name, and the names of each kind.
// Pure functions; any thread.
#pragma once

#include <array>
#include <string_view>

namespace tbn {

enum class TemplateKind { Word, Text, Excel };

// The names of a kind: in a run's answer, and in messages.
struct TemplateKindName {
    TemplateKind kind;
    std::string_view file_type;
    std::string_view word;
};
inline constexpr std::array<TemplateKindName, 3> kTemplateKindNames = {{
    {TemplateKind::Excel, "excel", "Excel"},
    {TemplateKind::Word, "word", "Word"},
    {TemplateKind::Text, "text", "Text"},
}};
const TemplateKindName& kind_name(TemplateKind kind);

// True for ".txt", ".csv", ".json", ".xml", ".html" and ".htm" in any letter case.
bool is_text_template(std::string_view file_name);

// The extensions a template may have, in any letter case, and the refusal of the others.
bool is_allowed_template_extension(std::string_view file_name);
inline constexpr std::string_view kExtensionRefusal =
    "Only .xlsx/.xls/.docx/.txt/.csv/.json/.xml/.html files are supported";

// Word by a ".docx" ending (any letter case), text by `is_text_template`, Excel for the rest.
TemplateKind template_kind_of(std::string_view file_name);

// The kind of a stored template, as a run fills it and its output is named: Word by a ".docx"
// stored path, text by the uploaded name (`is_text_template`), else a workbook.
TemplateKind stored_template_kind(std::string_view file_name, std::string_view file_path);

}  // namespace tbn
