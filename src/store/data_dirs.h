// The data directories: the base folder (TBN_DATA_DIR, else the executable's folder) and the
// folders and configuration database below it. Resolved once at start-up and handed down
// (the application state, the run context); read-only afterwards.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "util/error.h"

namespace tbn::store {

struct DataDirs {
    std::filesystem::path base, uploads, templates, reports, data, apks, db;
    // The server's own temporary files on the data's disk: request bodies written as they
    // arrive and large answers while they are sent. Made when first needed.
    std::filesystem::path incoming;
};

// `data_dir` is the TBN_DATA_DIR setting; none means the executable's folder.
DataDirs resolve_data_dirs(const std::optional<std::string>& data_dir);
// The folders of the process's environment, resolved at the first call (thread-safe): the
// default of callers that are handed none, such as the unit tests.
const DataDirs& data_dirs();
Result<> create_data_dirs(const DataDirs& dirs);

}  // namespace tbn::store
