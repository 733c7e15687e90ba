// A file's bytes mapped read-only: pages come from the file as they are touched, so a look at a
// few places of a large file costs those pages, not the file. Truncating the file in place while
// it is mapped makes a later touch fault; hold a mapping only for a short look.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tbn::platform {

class MappedFile {
  public:
    // None when the file cannot be opened or mapped.
    static std::optional<MappedFile> open(const std::filesystem::path& path);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile();

    std::string_view bytes() const { return {data_, size_}; }

  private:
    MappedFile(const char* data, std::size_t size) : data_(data), size_(size) {}
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace tbn::platform
