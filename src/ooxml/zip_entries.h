// An uploaded archive read entry by entry, names kept as stored, for callers that judge each
// entry themselves (configuration packages). Entry count and sizes are bounded on the central
// directory and again while inflating. Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tbn::ooxml {

struct ZipEntryLimits {
    std::uint64_t max_entries = 10000;
    std::uint64_t max_entry_size = 256ull << 20;
    std::uint64_t max_total_size = 1ull << 30;
};

// The error message of every limit refusal; its kind, `ErrorKind::TooLarge`, tells it from damage.
inline constexpr std::string_view kZipLimitExceeded = "ZipError: archive exceeds its size limits";

struct ZipEntryInfo {
    std::string raw_name;    // the stored bytes
    std::string cp437_name;  // the name as the zip format reads it without the UTF-8 flag
    std::uint64_t size = 0;  // declared uncompressed size
};

class ZipEntries {
  public:
    // Errors read "ZipError: ..." (or `kZipLimitExceeded`).
    static Result<ZipEntries> open_bytes(std::string_view bytes, ZipEntryLimits limits = {});

    ZipEntries(ZipEntries&&) noexcept;
    ZipEntries& operator=(ZipEntries&&) noexcept;
    ~ZipEntries();

    // In the order of the central directory.
    const std::vector<ZipEntryInfo>& entries() const { return entries_; }
    // Opens the entry (an encrypted one fails) without reading it.
    Result<void> check_open(std::size_t index) const;
    // The whole content; more bytes than declared, a bad checksum or the limits fail.
    Result<std::string> read(std::size_t index) const;
    // The content handed over chunk by chunk, never held whole; bytes beyond `max_size` or the
    // declared size fail with `kZipLimitExceeded`, and so does a sink's own failure stop it.
    using ChunkSink = std::function<Result<void>(std::string_view chunk)>;
    Result<void> read_into(std::size_t index, std::uint64_t max_size, const ChunkSink& sink) const;

  private:
    struct Archive;
    ZipEntries(std::unique_ptr<Archive> archive, std::vector<ZipEntryInfo> entries,
               ZipEntryLimits limits);
    std::unique_ptr<Archive> archive_;
    std::vector<ZipEntryInfo> entries_;
    ZipEntryLimits limits_;
};

}  // namespace tbn::ooxml
