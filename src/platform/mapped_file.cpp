/*
 * Opens, checks and maps a file, then hands the mapping to an object that unmaps it when
 * destroyed.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tbn::platform {

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Regular files only: a directory or pipe has no size that could be mapped as content.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    auto size = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file becomes a null view, which the destructor
    // skips.
    if (size == 0) {  // nothing to map
        ::close(fd);
        return MappedFile(nullptr, 0);
    }
    void* at = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);  // the mapping keeps the file
    if (at == MAP_FAILED) return std::nullopt;
    return MappedFile(static_cast<const char*>(at), size);
}

// The source is emptied so that only one object unmaps the pages.
MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) munmap(const_cast<char*>(data_), size_);
}

}  // namespace tbn::platform
