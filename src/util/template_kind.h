// The kind of a report template, and of the output it fills, told by its file name.
// Pure functions; any thread.
#pragma once

#include <string_view>

namespace tbn {

enum class TemplateKind { Word, Text, Excel };

// True for ".txt", ".csv", ".json", ".xml", ".html" and ".htm" in any letter case.
bool is_text_template(std::string_view file_name);

// Word by a ".docx" ending (any letter case), text by `is_text_template`, Excel for the rest.
TemplateKind template_kind_of(std::string_view file_name);

// The kind of a filled output: Excel by an ".xlsx" extension, Word by ".docx" (any letter case,
// after a non-empty stem), text for every other name.
TemplateKind output_kind_of(std::string_view file_name);

}  // namespace tbn
