#include "engine/param_cache.h"

#include <spdlog/spdlog.h>

#include "engine/json_store.h"
#include "engine/param_cache_bounds.h"
#include "platform/file_stamp.h"
#include "util/json.h"

namespace tbn::engine {

namespace {

namespace fs = std::filesystem;

StoreLock& cache_lock() {
    static StoreLock lock;
    return lock;
}

// The cache as last read or saved, beside the stamp of the file it matches: every run stores
// its values, and an unchanged file is not read and parsed again for that, however large.
struct ReadCache {
    fs::path store;
    std::optional<platform::FileStamp> stamp;
    Json cache;
};

ReadCache& read_cache() REQUIRES(cache_lock()) {
    static ReadCache memo;
    return memo;
}

// The cache in the file, read again only when the file changed.
Result<const Json*> current_cache(const fs::path& store) REQUIRES(cache_lock()) {
    ReadCache& memo = read_cache();
    const auto stamp = platform::file_stamp(store);
    if (stamp && memo.stamp == stamp && memo.store == store) return &memo.cache;
    auto loaded = load_json_store(store);
    if (!loaded) return std::unexpected(loaded.error());
    memo = ReadCache{store, stamp, *std::move(loaded)};
    return &memo.cache;
}

// Writes the changed cache and remembers it as read.
Result<> save_cache(const fs::path& store, Json cache) REQUIRES(cache_lock()) {
    ReadCache& memo = read_cache();
    memo.stamp.reset();
    if (auto saved = save_json_store(store, cache); !saved) return saved;
    memo = ReadCache{store, platform::file_stamp(store), std::move(cache)};
    return {};
}

// One read-modify-write of the cache under its lock; a damaged store is never replaced.
template <class F>
Result<> change_cache(const fs::path& store, F&& change) {
    MutexLock guard(cache_lock());
    auto cache = current_cache(store);
    if (!cache) return std::unexpected(cache.error());
    Json changed = **cache;
    change(changed);
    return save_cache(store, std::move(changed));
}

bool within_file_bound(const fs::path& store) {
    std::error_code ec;
    const auto size = fs::file_size(store, ec);
    return ec || size <= kMaxCacheFileBytes;
}

}  // namespace

Json load_cached_params(const fs::path& store, std::string_view key) {
    MutexLock guard(cache_lock());
    auto cache = current_cache(store);
    if (!cache) {
        spdlog::error("parameter cache unreadable: {}", cache.error().message);
        return Json::object();
    }
    const auto it = (*cache)->find(key);
    return it != (*cache)->end() && it->is_object() ? *it : Json::object();
}

Result<> store_cached_params(const fs::path& store, std::string_view key, const Json& values) {
    if (auto refusal = cache_entry_refusal(key, values)) return fail(*std::move(refusal));
    MutexLock guard(cache_lock());
    auto cache = current_cache(store);
    if (!cache) return std::unexpected(cache.error());
    // Every run stores the values it ran with: the same values again leave the file alone,
    // unless it has grown past its bound (as an older server let it).
    const auto it = (*cache)->find(key);
    if (it != (*cache)->end() && *it == values && within_file_bound(store)) return {};
    Json changed = **cache;
    changed[std::string(key)] = values;
    drop_oldest_entries(changed, key);
    return save_cache(store, std::move(changed));
}

Result<> remove_cached_params(const fs::path& store, std::optional<std::string_view> key) {
    return change_cache(store, [&](Json& cache) {
        if (key) {
            remove_store_member(cache, *key);
        } else {
            cache = Json::object();
        }
    });
}

}  // namespace tbn::engine
