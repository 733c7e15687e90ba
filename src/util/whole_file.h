// The one owner of files opened through <cstdio>: a handle that closes itself, a file read whole
// and a new file written whole. Any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tbn {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// Closed at the end of its scope; a close failure goes unseen, so writers flush and check first.
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// `path` opened with the `std::fopen` mode; the error is the operating system's message.
Result<FileHandle> open_file(const std::filesystem::path& path, const char* mode);

// The whole content of a file; the error is the operating system's message.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Creates `path` (failing when it exists) and writes `bytes`; a failed write removes the file.
// The error is the system's message.
Result<> write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Writes `bytes` to `path` (created or emptied) and has them on the disk before it answers, for
// a file that a rename then puts in place. The error is the system's message.
Result<> write_synced_file(const std::filesystem::path& path, std::string_view bytes);

// Creates `to` (failing when it exists) with the `size` bytes of `from` that start at `offset`;
// a failed copy removes it. The error is the system's message, or "the file ended early".
Result<> copy_span_to_new_file(const std::filesystem::path& from, std::uint64_t offset,
                               std::uint64_t size, const std::filesystem::path& to);

// The `size` bytes of `from` that start at `offset`. The error is the system's message, or "the
// file ended early".
Result<std::string> read_file_span(const std::filesystem::path& from, std::uint64_t offset,
                                   std::uint64_t size);

// Whether the two files hold the same bytes, read a block at a time. The error is the system's
// message.
Result<bool> same_file_content(const std::filesystem::path& a, const std::filesystem::path& b);

// Adds `line` and a line end to `path` (created when missing) and flushes it. The error is the
// system's message.
Result<> append_line(const std::filesystem::path& path, std::string_view line);

}  // namespace tbn
