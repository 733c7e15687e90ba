/*
 * Builds the extension that stored template names end in: "Report.DOCX" gives ".docx", so letter
 * case never varies there.
 */
#include "api/template_files.h"

#include "engine/report_files.h"
#include "util/ascii_text.h"
#include "util/value.h"

namespace tbn::api {

std::string dotted_extension(std::string_view file_name) {
    const auto extension = engine::file_extension(file_name);
    if (extension.empty()) return {};
    return "." + to_ascii_lower(extension);
}

}  // namespace tbn::api
