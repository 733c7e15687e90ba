// Where the process lives: the folder of the executable and the system temp directory.
// Thread-safe (no state).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace tbn::platform {

std::optional<std::filesystem::path> executable_dir();
std::filesystem::path temp_dir();

}  // namespace tbn::platform
