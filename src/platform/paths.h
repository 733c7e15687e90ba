// Where the process lives: the folder of the executable and the system temp directory.
// Thread-safe (no state).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace tbn::platform {

// The longest name of one folder entry, in bytes, that the server's file systems take.
inline constexpr std::size_t kMaxFileNameBytes = 255;

std::optional<std::filesystem::path> executable_dir();
std::filesystem::path temp_dir();

}  // namespace tbn::platform
