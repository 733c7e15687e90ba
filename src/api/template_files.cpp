#include "api/template_files.h"

#include "engine/report_files.h"
#include "util/ascii_text.h"
#include "util/template_kind.h"
#include "util/value.h"

namespace tbn::api {

std::string dotted_extension(std::string_view file_name) {
    const auto extension = engine::file_extension(file_name);
    if (extension.empty()) return {};
    return "." + to_ascii_lower(extension);
}

std::string_view template_kind(std::string_view file_name) {
    switch (template_kind_of(file_name)) {
        case TemplateKind::Word: return "docx";
        case TemplateKind::Text: return "text";
        case TemplateKind::Excel: break;
    }
    return "excel";
}

std::string_view template_kind_word(std::string_view kind) {
    if (kind == "docx") return "Word";
    if (kind == "text") return "Text";
    return "Excel";
}

}  // namespace tbn::api
