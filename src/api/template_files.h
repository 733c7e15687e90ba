// What the template routes share: the allowed extensions and the stored names.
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

}  // namespace tbn::api
