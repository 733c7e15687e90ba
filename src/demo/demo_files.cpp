/*
 * Turns built-in assets into files of the data directory; a missing asset or a failed folder
 * creation comes back as an error with a message.
 */
#include "demo/demo_files.h"

#include <fmt/format.h>

#include "demo/demo_assets.h"
#include "demo/demo_specs.h"
#include "engine/json_store.h"

namespace tbn::demo {

namespace fs = std::filesystem;

fs::path demo_database_path(const store::DataDirs& dirs) {
    return dirs.data / "demo" / "demo_data.db";
}

// Looks at the link itself, not its target. A status that cannot be read counts as nothing there,
// so callers go on to write.
bool path_exists(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

Result<std::string> template_asset(std::string_view asset_path) {
    auto bytes = demo_asset_bytes(asset_path);
    if (!bytes) return fail(fmt::format("Missing built-in demo template asset {}", asset_path));
    return *std::move(bytes);
}

Result<std::string> demo_database_asset() {
    auto bytes = demo_asset_bytes(kDemoDatabaseAsset);
    if (!bytes) return fail("Missing built-in demo database asset");
    return *std::move(bytes);
}

// The asset is fetched first, so a missing one is an error even when the target exists.
Result<> write_template_if_missing(std::string_view asset_path, const fs::path& target) {
    auto bytes = template_asset(asset_path);
    if (!bytes) return std::unexpected(bytes.error());
    if (path_exists(target)) return {};
    return engine::write_whole_file(target, *bytes);
}

// Overwrites what is at the path; callers decide beforehand whether it may go. An existing folder
// is no error.
Result<> write_demo_database(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(fmt::format("{}: {}", path.parent_path().string(), ec.message()));
    return engine::write_whole_file(path, bytes);
}

}  // namespace tbn::demo
