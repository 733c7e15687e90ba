// The bounds that keep the parameter cache small whoever writes it: every caller may store
// values, so one entry and the whole file are bounded, and the oldest entries give way to new
// ones. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tbn::engine {

// A key, a parameter name, or one value's compact JSON text.
inline constexpr std::size_t kMaxCachedParamBytes = 4096;
inline constexpr std::size_t kMaxCachedParamValues = 256;
// One entry: its key and its values' compact JSON text.
inline constexpr std::size_t kMaxCacheEntryBytes = 64 * 1024;
// The cache file as written; past it the oldest entries go.
inline constexpr std::size_t kMaxCacheFileBytes = 1024 * 1024;

// Why `values` may not be stored under `key` (the first bound it passes, worded for the user),
// or none when it may. Never dumps more of a value than its bound.
std::optional<std::string> cache_entry_refusal(std::string_view key,
                                               const nlohmann::ordered_json& values);

// Removes entries from the front of the cache (the oldest first), never the one under `keep`,
// until the cache as written fits `kMaxCacheFileBytes`. Linear in the cache; true when any
// entry went.
bool drop_oldest_entries(nlohmann::ordered_json& cache, std::string_view keep);

}  // namespace tbn::engine
