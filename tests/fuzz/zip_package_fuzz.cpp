// Opening any bytes as a zip package, reading every entry and saving it again (which copies the
// untouched records through the raw-record index).
#include <cstddef>
#include <cstdint>
#include <string>

#include "ooxml/zip_package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tbn::ooxml::ZipLimits limits{.max_entries = 200, .max_total_uncompressed = 8u << 20};
    auto package = tbn::ooxml::ZipPackage::open_bytes(
        std::string(reinterpret_cast<const char*>(data), size), limits);
    if (!package) return 0;
    for (const auto& name : package->entry_names()) (void)package->read_entry(name);
    (void)package->save_to_bytes();
    return 0;
}
