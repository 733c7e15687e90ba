// Template files coming in: upload of a new template and replacement of a template's file. The
// file is written and scanned without the configuration-database lock. Thread-safe.
#pragma once

#include <filesystem>

#include "api/handler.h"

namespace tbn::api {

ApiResult upload_template(AppState& state, http::Request& request);
ApiResult replace_template_file(AppState& state, http::Request& request);

// Removes the staged files of uploads that a stop cut short; call before serving.
void remove_staged_uploads(const std::filesystem::path& templates_dir);

}  // namespace tbn::api
