// Files made once and never replaced: of processes that make the same one at once, the first
// wins and every one of them finds it whole. Thread-safe (no state).
#pragma once

#include <filesystem>
#include <string_view>

#include "util/error.h"

namespace tbn::platform {

// Puts `bytes` at `path` (readable by its owner only, on disk) unless a file is there already,
// which is never touched: true when this call made it. The bytes are written under a temporary
// name first and then linked into place, so that no reader ever sees the file part-written; a
// file system without links gets an exclusive create instead.
Result<bool> place_new_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tbn::platform
