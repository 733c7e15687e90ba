/*
 * Finds a built-in asset by binary search over a constant table, which must therefore stay sorted
 * by path in byte order.
 */
#include "demo/demo_assets.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <ranges>

namespace tbn::demo {

namespace {

// The path ends in a zero byte; the content may contain zeros, so its size is stored.
struct AssetEntry {
    const char* path;
    const unsigned char* bytes;
    std::size_t size;
};

#include "demo_asset_table.inc"

}  // namespace

std::optional<std::string> demo_asset_bytes(std::string_view path) {
    std::string wanted(path);
    std::ranges::replace(wanted, '\\', '/');
    auto it = std::ranges::lower_bound(kAssets, std::string_view(wanted), {},
                                       [](const AssetEntry& e) { return std::string_view(e.path); });
    // The search gives the first path not below the wanted one, which may be a different path.
    if (it == kAssets.end() || std::string_view(it->path) != wanted) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(it->bytes), it->size);
}

}  // namespace tbn::demo
