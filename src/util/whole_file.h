// Files opened through <cstdio>: a handle that closes itself, and a file read whole. Any thread.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "util/error.h"

namespace tbn {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// Closed at the end of its scope; a close failure goes unseen, so writers flush and check first.
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// The whole content of a file; the error is the operating system's message.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace tbn
