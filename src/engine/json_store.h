// JSON store files: one JSON object per file, read whole and written whole (atomically, via a
// temporary file and rename). Callers serialise access to one file with its `StoreLock`.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"
#include "util/thread_annotations.h"

namespace tbn::engine {

// Replaces the file through a temporary one beside it, so that it is never seen half-written.
Result<> write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// The object in the file; an empty object when the file is missing. A file that cannot be read,
// is not valid UTF-8 JSON or holds no JSON object is an error, so that no change replaces it.
Result<nlohmann::ordered_json> load_json_store(const std::filesystem::path& path);

// Writes the object pretty-printed (two blanks), creating the folder first. The old content
// stays whole when the write fails, and the failure is returned.
Result<> save_json_store(const std::filesystem::path& path, const nlohmann::ordered_json& object);

// Removes `key` from a store object, the last member moving into its place; false when absent.
bool remove_store_member(nlohmann::ordered_json& object, std::string_view key);

// Sets many members in one pass: a present key keeps its place, a new one is appended in list
// order, a repeated key takes its last value. Linear in the object and the list, where setting
// them one by one costs a scan of the object each.
void assign_store_members(nlohmann::ordered_json& object,
                          std::vector<std::pair<std::string, nlohmann::ordered_json>> members);

// The process-wide lock of one store file: held for every read and every read-modify-write.
using StoreLock = Mutex;

}  // namespace tbn::engine
