#include "demo/demo_assets.h"

#include "assets/embedded_files.h"
#include "assets/embedded_tables.h"

namespace tbn::demo {

std::optional<std::string> demo_asset_bytes(std::string_view path) {
    auto found = assets::find_embedded(assets::generated::demo_table(), path);
    if (!found) return std::nullopt;
    return std::string(found->bytes);
}

}  // namespace tbn::demo
