#include "http/body_file.h"

#include <cstdio>
#include <random>
#include <string>

namespace tbn::http {
namespace fs = std::filesystem;

Result<std::shared_ptr<BodyFile>> BodyFile::create(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail("cannot create " + dir.string() + ": " + ec.message());
    thread_local std::mt19937_64 draw{std::random_device{}()};
    for (int attempt = 0; attempt < 8; ++attempt) {
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(draw()));
        fs::path path = dir / (std::string(kBodyFilePrefix) + digits);
        // "x": never an existing file, so two requests never share one.
        if (std::FILE* file = std::fopen(path.c_str(), "wbx")) {
            std::fclose(file);
            return std::shared_ptr<BodyFile>(new BodyFile(std::move(path)));
        }
        if (!fs::exists(path, ec)) break;
    }
    return fail("cannot create a file for the request body in " + dir.string());
}

BodyFile::~BodyFile() {
    std::error_code ec;
    fs::remove(path_, ec);
}

std::uint64_t BodyFile::size() const {
    std::error_code ec;
    auto bytes = fs::file_size(path_, ec);
    return ec ? 0 : bytes;
}

void remove_body_files(const fs::path& dir) {
    std::error_code ec;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().starts_with(kBodyFilePrefix))
            found.push_back(it->path());
    for (const auto& path : found) fs::remove(path, ec);
}

}  // namespace tbn::http
