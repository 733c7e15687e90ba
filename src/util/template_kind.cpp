/*
 * Sorts template files into Word, text and Excel by the ending of their names alone; the content
 * is not looked at.
 */
#include "util/template_kind.h"

#include <algorithm>
#include <array>

#include "util/ascii_text.h"
#include "util/file_names.h"

// No suffix holds a letter that a non-ASCII character lower-cases to, so ASCII folding will do.
namespace tbn {

bool is_text_template(std::string_view file_name) {
    static constexpr std::array<std::string_view, 6> kSuffixes = {".txt", ".csv",  ".json",
                                                                  ".xml", ".html", ".htm"};
    for (std::string_view suffix : kSuffixes) {
        if (iends_with(file_name, suffix)) return true;
    }
    return false;
}

bool is_allowed_template_extension(std::string_view file_name) {
    static constexpr std::string_view kAllowed[] = {"xlsx", "xls", "docx", "txt", "csv",
                                                    "json", "xml", "html", "htm"};
    // The extension comes without its dot, hence the list without dots. A name with no extension
    // gives "", which is not in the list.
    const std::string extension = to_ascii_lower(file_extension(file_name));
    return std::find(std::begin(kAllowed), std::end(kAllowed), extension) != std::end(kAllowed);
}

// Excel is the fallback for any other ending, even an unknown one, so the result does not show
// that a name is allowed.
TemplateKind template_kind_of(std::string_view file_name) {
    if (iends_with(file_name, ".docx")) return TemplateKind::Word;
    if (is_text_template(file_name)) return TemplateKind::Text;
    return TemplateKind::Excel;
}

// Word is decided by the path and text by the name, in that order: path "x.docx" with name "a.txt"
// is Word, path "x.xlsx" with name "a.docx" is Excel.
TemplateKind stored_template_kind(std::string_view file_name, std::string_view file_path) {
    if (template_kind_of(file_path) == TemplateKind::Word) return TemplateKind::Word;
    if (template_kind_of(file_name) == TemplateKind::Text) return TemplateKind::Text;
    return TemplateKind::Excel;
}

const TemplateKindName& kind_name(TemplateKind kind) {
    for (const auto& name : kTemplateKindNames) {
        if (name.kind == kind) return name;
    }
    // A kind not in the table gets its first entry, so the reference is bound to a table entry
    // either way.
    return kTemplateKindNames.front();
}

}  // namespace tbn
