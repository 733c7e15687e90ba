// Marker aliases: «&name&» in a marker body stands for a stored expansion. The aliases live in
// `marker_aliases.json` of the data folder; every call reads the file afresh under the store's
// process-wide lock. Safe on any thread.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/data_dirs.h"
#include "util/error.h"

namespace tbn::engine {

// Alias name to expansion text, in insertion order.
using AliasMap = nlohmann::ordered_json;

// `marker_aliases.json` in the `data` directory of the data directories.
std::filesystem::path alias_store_path(const store::DataDirs& dirs);

// The whole map; an error when the store file exists but cannot be read as a JSON object.
Result<AliasMap> load_alias_map(const store::DataDirs& dirs);

// The value stored under the exact name, or nullopt.
std::optional<nlohmann::ordered_json> find_alias_entry(const store::DataDirs& dirs,
                                                       std::string_view name);

// Inserts or replaces the alias (keeping its place) and saves the store.
Result<> put_alias_entry(const store::DataDirs& dirs, std::string_view name,
                         std::string_view expansion);

// Inserts or replaces every alias of the list (in one read and one write of the store, a
// present name keeping its place) and saves the store.
using AliasWrites = std::vector<std::pair<std::string, std::string>>;
Result<> put_alias_entries(const store::DataDirs& dirs, const AliasWrites& entries);

// Which stored state a put accepts; the test and the write happen under one hold of the lock.
enum class AliasPut { Any, OnlyNew, OnlyExisting };
// False (nothing written) when `mode` refuses the name's current state.
Result<bool> put_alias_entry(const store::DataDirs& dirs, std::string_view name,
                             std::string_view expansion, AliasPut mode);

// True when the alias was present (removed, the last alias taking its place, store saved).
Result<bool> remove_alias_entry(const store::DataDirs& dirs, std::string_view name);

// The text with every known «&name&» replaced by its expansion, in one pass. A text without
// "&" is returned without reading the store.
std::string expand_marker_aliases(const store::DataDirs& dirs, std::string_view text);

// The same operations on a store file of the caller's choosing.
Result<AliasMap> load_alias_map(const std::filesystem::path& store);
std::optional<nlohmann::ordered_json> find_alias_entry(const std::filesystem::path& store,
                                                       std::string_view name);
Result<> put_alias_entry(const std::filesystem::path& store, std::string_view name,
                         std::string_view expansion);
Result<bool> put_alias_entry(const std::filesystem::path& store, std::string_view name,
                             std::string_view expansion, AliasPut mode);
Result<bool> remove_alias_entry(const std::filesystem::path& store, std::string_view name);
Result<> put_alias_entries(const std::filesystem::path& store, const AliasWrites& entries);
std::string expand_marker_aliases(const std::filesystem::path& store, std::string_view text);
// Expansion against a map already loaded (the alias preview).
std::string expand_marker_aliases(const AliasMap& aliases, std::string_view text);

}  // namespace tbn::engine
