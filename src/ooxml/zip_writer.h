// Writing a zip archive in one pass: records of an existing archive copied as they are, new
// entries compressed with Deflate level 6 (zlib's or libdeflate's) and stamped 1980-01-01 00:00:00,
// mode 0644. No zip64: entries and archives stay below 4 GiB (the package limits see to that). Not
// thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/error.h"

namespace tbn::ooxml {

// Where an entry of an existing archive lies: its local record (header, data and any data
// descriptor) and its central-directory record.
struct RawRecord {
    std::string_view local;
    std::string_view central;
};

// The records of a plain archive by entry name; nothing for archives this writer cannot copy
// from (zip64, split, or records that do not add up).
std::optional<std::unordered_map<std::string, RawRecord>> index_raw_records(std::string_view zip);

// Fails with a ZipError when a central-directory record of a plain archive sends its local header
// or data outside the archive, so that such a file is refused when it is opened, not when copied.
Result<void> check_local_headers(std::string_view zip);

// Fails with a ZipError when an entry of a plain archive carries a Unicode-path extra field
// naming it otherwise than its header: programs disagree on which of the two to read.
Result<void> check_unicode_path_names(std::string_view zip);

// Both compress at level 6. zlib's output is the one the Word format's rules name byte for byte;
// libdeflate's is smaller and takes about half the time, for parts whose bytes nothing fixes.
enum class Deflater { zlib, libdeflate };

class ZipWriter {
  public:
    explicit ZipWriter(Deflater deflater = Deflater::zlib) : deflater_(deflater) {}
    void copy_record(const RawRecord& record);
    Result<void> add_entry(std::string_view name, std::string_view data);
    Result<std::string> finish();

  private:
    Deflater deflater_;
    std::string out_;
    std::string central_;
    std::uint64_t count_ = 0;
};

}  // namespace tbn::ooxml
