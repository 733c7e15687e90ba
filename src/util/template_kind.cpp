#include "util/template_kind.h"

#include <array>

namespace tbn {
namespace {

// No suffix holds a letter that a non-ASCII character lower-cases to, so ASCII folding will do.
bool ends_with_nocase(std::string_view name, std::string_view lower_suffix) {
    if (name.size() < lower_suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - lower_suffix.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_suffix[i]) return false;
    }
    return true;
}

}  // namespace

bool is_text_template(std::string_view file_name) {
    static constexpr std::array<std::string_view, 6> kSuffixes = {".txt", ".csv",  ".json",
                                                                  ".xml", ".html", ".htm"};
    for (std::string_view suffix : kSuffixes) {
        if (ends_with_nocase(file_name, suffix)) return true;
    }
    return false;
}

TemplateKind template_kind_of(std::string_view file_name) {
    if (ends_with_nocase(file_name, ".docx")) return TemplateKind::Word;
    if (is_text_template(file_name)) return TemplateKind::Text;
    return TemplateKind::Excel;
}

TemplateKind output_kind_of(std::string_view file_name) {
    const auto stem_end = file_name.rfind('.');
    if (stem_end == std::string_view::npos || stem_end == 0) return TemplateKind::Text;
    const std::string_view extension = file_name.substr(stem_end);
    if (ends_with_nocase(extension, ".xlsx") && extension.size() == 5) return TemplateKind::Excel;
    if (ends_with_nocase(extension, ".docx") && extension.size() == 5) return TemplateKind::Word;
    return TemplateKind::Text;
}

}  // namespace tbn
