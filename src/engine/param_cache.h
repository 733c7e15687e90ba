// The parameter cache: the values last used per template ("12") or dataset ("ds_3"), kept in
// `param_cache.json` of the data folder. Every call holds one process-wide lock and reads the
// file again whenever it changed since this process last read or wrote it; safe on any thread.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "store/data_dirs.h"
#include "util/error.h"

namespace tbn::engine {

// `param_cache.json` in the `data` directory of the data directories.
std::filesystem::path param_cache_path(const store::DataDirs& dirs);

// The values under `key` when they are an object, otherwise an empty object (also when the
// store cannot be read).
nlohmann::ordered_json load_cached_params(const store::DataDirs& dirs, std::string_view key);

// Sets the entry (in place when present, appended when new) and saves the cache, the oldest
// entries giving way when it would pass its bound. Values past the bounds of
// param_cache_bounds.h are refused (the error is the refusal's text) and nothing is stored; the
// same values as stored leave the file as it is.
Result<> store_cached_params(const store::DataDirs& dirs, std::string_view key,
                             const nlohmann::ordered_json& values);

// Removes the entry (the last one takes its place), or every entry when `key` is nullopt, and
// saves the cache in every case.
Result<> remove_cached_params(const store::DataDirs& dirs, std::optional<std::string_view> key);

// The same operations on a cache file of the caller's choosing.
nlohmann::ordered_json load_cached_params(const std::filesystem::path& store, std::string_view key);
Result<> store_cached_params(const std::filesystem::path& store, std::string_view key,
                             const nlohmann::ordered_json& values);
Result<> remove_cached_params(const std::filesystem::path& store,
                              std::optional<std::string_view> key);

}  // namespace tbn::engine
