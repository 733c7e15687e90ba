#include "engine/param_cache.h"

#include <spdlog/spdlog.h>

#include "engine/json_store.h"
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
    return change_cache(store, [&](Json& cache) { cache[std::string(key)] = values; });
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
