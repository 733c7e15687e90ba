#include "util/whole_file.h"

#include <cerrno>
#include <cstring>

namespace tbn {

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) return fail(std::strerror(errno));
    std::string bytes;
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, n);
    if (std::ferror(file.get())) return fail(std::strerror(errno));
    return bytes;
}

}  // namespace tbn
