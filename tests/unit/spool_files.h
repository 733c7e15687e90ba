// How many spool files the test process holds open: files without a name any more, seen
// through /proc/self/fd. A spool file left open after its answer is a leak.
#pragma once

#include <filesystem>
#include <string>

namespace tbn::testing_support {

inline int open_spool_files() {
    namespace fs = std::filesystem;
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        auto target = fs::read_symlink(entry.path(), ec).string();
        if (!ec && target.ends_with("(deleted)")) ++count;
    }
    return count;
}

}  // namespace tbn::testing_support
