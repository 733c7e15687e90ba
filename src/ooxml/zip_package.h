// A zip package (.xlsx, .docx) held in memory: entries are read on demand, changed or added
// entries are kept aside, and saving copies every untouched entry as it was. Not thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml/zip_writer.h"
#include "util/error.h"

namespace tbn::ooxml {

struct ZipLimits {
    std::uint64_t max_entries = 20000;
    std::uint64_t max_total_uncompressed = 1ull << 30;    // 1 GiB over all entries
    std::uint64_t max_entry_uncompressed = 256ull << 20;  // one entry, declared or read
};

class ZipPackage {
  public:
    // Errors read "ZipError: ..." (archive problems, unsafe entries, limits) or "IoError: ...".
    static Result<ZipPackage> open_file(const std::filesystem::path& path, ZipLimits limits = {});
    static Result<ZipPackage> open_bytes(std::string bytes, ZipLimits limits = {});

    ZipPackage(ZipPackage&&) noexcept;
    ZipPackage& operator=(ZipPackage&&) noexcept;
    ~ZipPackage();

    // Entry names in archive order; added entries come last, removed ones are gone.
    std::vector<std::string> entry_names() const;
    bool has_entry(std::string_view name) const;
    Result<std::string> read_entry(std::string_view name) const;
    // Inflates every entry of the archive, so that damage (a bad checksum) shows now; the
    // error names the first damaged entry.
    Result<void> check_entries() const;

    // Replaces the entry's bytes, or adds the entry when it does not exist.
    void set_entry(std::string_view name, std::string bytes);
    // Returns false when there was no such entry.
    bool remove_entry(std::string_view name);

    // Untouched entries are copied byte for byte (compressed data included); changed and added
    // ones are written with Deflate level 6 (by `deflater`, see zip_writer.h), time 1980-01-01
    // 00:00:00 and permissions 0644.
    Result<std::string> save_to_bytes(Deflater deflater = Deflater::zlib) const;
    // Every entry written anew with those fixed options, the untouched ones included.
    Result<std::string> save_rewritten() const;
    // Writes through a temporary file in the same folder, so a failure leaves no partial file.
    Result<void> save_to_file(const std::filesystem::path& path,
                              Deflater deflater = Deflater::zlib) const;

  private:
    struct State;
    explicit ZipPackage(std::unique_ptr<State> state);
    std::optional<Result<std::string>> save_by_copying(Deflater deflater) const;
    std::unique_ptr<State> state_;
};

// True when an entry name is a relative path that stays inside the package.
bool is_safe_entry_name(std::string_view name);

}  // namespace tbn::ooxml
