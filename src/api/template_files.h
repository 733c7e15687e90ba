// What the template routes share: the allowed extensions and kinds, and the stored names.
// Stateless.
#pragma once

#include <string>
#include <string_view>

#include "engine/report_files.h"

namespace tbn::api {

// "." and the lower-cased extension, or "" without one.
std::string dotted_extension(std::string_view file_name);
using engine::is_allowed_template_extension;
using engine::kExtensionRefusal;

// "docx", "text" or "excel", and the word the messages use for it.
std::string_view template_kind(std::string_view file_name);
std::string_view template_kind_word(std::string_view kind);

}  // namespace tbn::api
