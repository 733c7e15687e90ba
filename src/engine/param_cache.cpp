#include "engine/param_cache.h"

#include <spdlog/spdlog.h>

#include "engine/json_store.h"
#include "engine/param_cache_bounds.h"
#include "util/json.h"

namespace tbn::engine {

namespace {

StoreLock& cache_lock() {
    static StoreLock lock;
    return lock;
}

// One read-modify-write of the cache under its lock; a damaged store is never replaced.
template <class F>
Result<> change_cache(const std::filesystem::path& store, F&& change) {
    MutexLock guard(cache_lock());
    auto cache = load_json_store(store);
    if (!cache) return std::unexpected(cache.error());
    change(*cache);
    return save_json_store(store, *cache);
}

bool within_file_bound(const std::filesystem::path& store) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(store, ec);
    return ec || size <= kMaxCacheFileBytes;
}

}  // namespace

Json load_cached_params(const std::filesystem::path& store, std::string_view key) {
    MutexLock guard(cache_lock());
    auto cache = load_json_store(store);
    if (!cache) {
        spdlog::error("parameter cache unreadable: {}", cache.error().message);
        return Json::object();
    }
    const auto it = cache->find(key);
    return it != cache->end() && it->is_object() ? *it : Json::object();
}

Result<> store_cached_params(const std::filesystem::path& store, std::string_view key,
                             const Json& values) {
    if (auto refusal = cache_entry_refusal(key, values)) return fail(*std::move(refusal));
    MutexLock guard(cache_lock());
    auto cache = load_json_store(store);
    if (!cache) return std::unexpected(cache.error());
    // Every run stores the values it ran with: the same values again leave the file alone,
    // unless it has grown past its bound (as an older server let it).
    const auto it = cache->find(key);
    if (it != cache->end() && *it == values && within_file_bound(store)) return {};
    (*cache)[std::string(key)] = values;
    drop_oldest_entries(*cache, key);
    return save_json_store(store, *cache);
}

Result<> remove_cached_params(const std::filesystem::path& store,
                              std::optional<std::string_view> key) {
    return change_cache(store, [&](Json& cache) {
        if (key) {
            remove_store_member(cache, *key);
        } else {
            cache = Json::object();
        }
    });
}

}  // namespace tbn::engine
