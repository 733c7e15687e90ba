/*
 * Makes files under random names behind a given prefix, and removes entries that match a prefix
 * and suffix.
 */
#include "util/scratch_files.h"

#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace tbn {

Result<ScratchFile> create_scratch_file(const std::filesystem::path& dir, std::string_view prefix) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("cannot create " + dir.string() + ": " + ec.message());
    // One generator per thread, so concurrent calls need no lock.
    thread_local std::mt19937_64 draw{std::random_device{}()};
    for (int attempt = 0; attempt < 8; ++attempt) {
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(draw()));
        auto path = dir / (std::string(prefix) + digits);
        // "x": never an existing file, so two pieces of work never share one.
        if (std::FILE* file = std::fopen(path.c_str(), "w+bx"))
            return ScratchFile{file, std::move(path)};
        // Only a name already taken is worth another draw; after other failures, such as a missing
        // permission, a new name would not help.
        if (!std::filesystem::exists(path, ec)) break;
    }
    return fail("cannot create a file in " + dir.string());
}

void remove_leftover_files(const std::filesystem::path& dir, std::string_view prefix,
                           std::string_view suffix) {
    std::error_code ec;
    std::vector<std::filesystem::path> found;
    // Listed first, removed after: a folder changed while it is read may skip entries.
    for (std::filesystem::directory_iterator it(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length test keeps prefix and suffix from overlapping: "tmp-x" does not match "tmp-"
        // with "-x". Two empty texts match every entry.
        if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
            name.ends_with(suffix))
            found.push_back(it->path());
    }
    // Each call overwrites `ec`, so one failed removal does not stop the rest.
    for (const auto& path : found) std::filesystem::remove(path, ec);
}

}  // namespace tbn
