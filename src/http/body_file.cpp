/*
 * Ties a scratch file's life to an object that keeps only its path, not an open handle.
 */
#include "http/body_file.h"

#include <cstdio>
#include <string>

#include "util/scratch_files.h"

namespace tbn::http {
namespace fs = std::filesystem;

Result<std::shared_ptr<BodyFile>> BodyFile::create(const fs::path& dir) {
    auto made = create_scratch_file(dir, kBodyFilePrefix);
    if (!made) return fail(made.error().message + " for the request body");
    std::fclose(made->file);
    return std::shared_ptr<BodyFile>(new BodyFile(std::move(made->path)));
}

BodyFile::~BodyFile() {
    std::error_code ec;
    fs::remove(path_, ec);
}

std::uint64_t BodyFile::size() const {
    std::error_code ec;
    auto bytes = fs::file_size(path_, ec);
    // A file whose size cannot be read counts as empty, so zero alone does not prove that nothing
    // was written.
    return ec ? 0 : bytes;
}

void remove_body_files(const fs::path& dir) {
    remove_leftover_files(dir, kBodyFilePrefix);
}

}  // namespace tbn::http
