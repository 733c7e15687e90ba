// JSON store files: one JSON object per file, read whole and written whole (atomically, via a
// temporary file and rename). Callers serialise access to one file with its `StoreLock`.
#pragma once

#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace tbn::engine {

// The object in the file; an empty object when the file is missing. A file that cannot be read,
// is not valid UTF-8 JSON or holds no JSON object is an error, so that no change replaces it.
Result<nlohmann::ordered_json> load_json_store(const std::filesystem::path& path);

// Writes the object pretty-printed (two blanks), creating the folder first. The old content
// stays whole when the write fails, and the failure is returned.
Result<> save_json_store(const std::filesystem::path& path, const nlohmann::ordered_json& object);

// The process-wide lock of one store file: held for every read and every read-modify-write.
using StoreLock = std::mutex;

}  // namespace tbn::engine
