/*
 * Looks up folders through the error_code overloads, so a failed lookup gives none or `/tmp`
 * rather than an exception.
 */
#include "platform/paths.h"

#include <system_error>

namespace tbn::platform {

std::optional<std::filesystem::path> executable_dir() {
    std::error_code ec;
    // Linux links this to the running binary, whatever the working directory.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

std::filesystem::path temp_dir() {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : dir;
}

}  // namespace tbn::platform
