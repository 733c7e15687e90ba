/*
 * Works out where the server keeps its files and creates the upload folders. Resolving only
 * computes paths, with the base taken from the setting, the executable's folder or the working
 * directory, in that order; create_data_dirs is the step that touches the disk.
 */
#include "store/data_dirs.h"

#include <fmt/format.h>

#include <system_error>

#include "platform/environment.h"
#include "platform/paths.h"

namespace tbn::store {

namespace fs = std::filesystem;

DataDirs resolve_data_dirs(const std::optional<std::string>& data_dir) {
    DataDirs dirs;
    if (data_dir) {
        dirs.base = fs::path(*data_dir);
    } else if (auto exe_dir = platform::executable_dir()) {
        dirs.base = *exe_dir;
    } else {
        std::error_code ec;
        dirs.base = fs::current_path(ec);
        if (ec) dirs.base = ".";
    }
    dirs.uploads = dirs.base / "uploads";
    dirs.templates = dirs.uploads / "templates";
    dirs.reports = dirs.uploads / "reports";
    dirs.data = dirs.uploads / "data";
    dirs.apks = dirs.uploads / "apks";
    dirs.db = dirs.base / "tabulon.db";
    dirs.incoming = dirs.uploads / ".incoming";
    return dirs;
}

const DataDirs& data_dirs() {
    // Initialised once, so later changes to the environment have no effect on these paths.
    static const DataDirs dirs = resolve_data_dirs(platform::read_environment().data_dir);
    return dirs;
}

Result<> create_data_dirs(const DataDirs& dirs) {
    // Creating these also creates their parents, uploads and the base, which therefore need no
    // entry.
    for (const fs::path* dir : {&dirs.templates, &dirs.reports, &dirs.data, &dirs.apks}) {
        std::error_code ec;
        fs::create_directories(*dir, ec);
        if (ec) return fail(fmt::format("{}: {}", dir->string(), ec.message()));
    }
    return {};
}

}  // namespace tbn::store
