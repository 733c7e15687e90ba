// What tells one state of a file from another without reading it: its identity on the device
// (a file renamed into place is a new one), size and change times. Stateless; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tbn::platform {

struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0, changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// None when the file cannot be examined (missing included).
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

}  // namespace tbn::platform
