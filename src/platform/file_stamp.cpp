/*
 * Builds a comparable stamp from a single stat call, which follows symbolic links, so the stamp is
 * the target's.
 */
#include "platform/file_stamp.h"

#include <sys/stat.h>

namespace tbn::platform {

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    const auto ns = [](const timespec& t) {
        // Widened before multiplying; 2 s and 5 ns give 2'000'000'005.
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

}  // namespace tbn::platform
