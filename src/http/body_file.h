// A request body kept in a temporary file instead of memory: created empty in a folder, removed
// from disk when the object ends, so that a refused, broken or finished request leaves nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "util/error.h"

namespace tbn::http {

class BodyFile {
  public:
    // A new empty file of a free name in `dir` (created when missing).
    static Result<std::shared_ptr<BodyFile>> create(const std::filesystem::path& dir);
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;
    ~BodyFile();

    const std::filesystem::path& path() const { return path_; }
    std::uint64_t size() const;

  private:
    explicit BodyFile(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// The name every body file starts with, so that start-up can remove those a crash left.
inline constexpr std::string_view kBodyFilePrefix = ".body_";

// Removes the body files a process that ended early left in `dir`.
void remove_body_files(const std::filesystem::path& dir);

}  // namespace tbn::http
