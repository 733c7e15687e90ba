// Writes the demo SQLite database of one language to a file. Not thread-safe per path.
#pragma once

#include <filesystem>

#include "demo_rows.h"
#include "util/error.h"

namespace tbn::demo_assets {

// Replaces any file at `path`: page size 4096, UTF-8, rollback journal, five tables, no indexes.
Result<> write_demo_database(const std::filesystem::path& path, const DemoRows& rows);

}  // namespace tbn::demo_assets
