// Files a folder holds only while some work needs them: each made under a name of its own that
// starts with the work's prefix, so that start-up can remove those a stop or a crash left.
// Any thread.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "util/error.h"

namespace tbn {

struct ScratchFile {
    std::FILE* file = nullptr;  // open to write and read; the caller closes it
    std::filesystem::path path;
};

// A new empty file "{prefix}{16 hex digits}" in `dir` (made when missing), never an existing one.
Result<ScratchFile> create_scratch_file(const std::filesystem::path& dir, std::string_view prefix);

// Removes the entries of `dir` whose names start with `prefix` and end with `suffix`; a missing
// folder or a file that cannot go is passed over. Run before serving.
void remove_leftover_files(const std::filesystem::path& dir, std::string_view prefix,
                           std::string_view suffix = {});

}  // namespace tbn
