// The data directories: the base folder (TBN_DATA_DIR, else the executable's folder) and the
// folders and configuration database below it. Resolved once per process (thread-safe), then
// read-only.
#pragma once

#include <filesystem>

#include "util/error.h"

namespace tbn {

struct DataDirs {
    std::filesystem::path base, uploads, templates, reports, data, apks, db;
};

const DataDirs& data_dirs();
DataDirs resolve_data_dirs();
Result<> create_data_dirs(const DataDirs& dirs);

}  // namespace tbn
