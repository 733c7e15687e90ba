// The demo files of the data directory: the demo database and the demo workbooks, written whole
// from the built-in assets. Safe from any thread; start-up is the only writer.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "store/data_dirs.h"
#include "util/error.h"

namespace tbn::demo {

std::filesystem::path demo_database_path(const store::DataDirs& dirs);
// Any file-system entry at the path counts, a broken link included.
bool path_exists(const std::filesystem::path& path);
// The built-in asset, or the failure that names it as missing.
Result<std::string> template_asset(std::string_view asset_path);
Result<std::string> demo_database_asset();
// Writes the template asset when nothing is at `target` yet.
Result<> write_template_if_missing(std::string_view asset_path,
                                   const std::filesystem::path& target);
// Writes the bytes whole, creating the folder with missing ancestors.
Result<> write_demo_database(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tbn::demo
