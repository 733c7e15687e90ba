// Opening any bytes as a zip package, checking and reading every entry and saving it again (which
// copies the untouched records through the raw-record index); the same bytes read as a compound
// file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ooxml/ole_file.h"
#include "ooxml/zip_package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)tbn::ooxml::is_encrypted_package(
        std::string_view(reinterpret_cast<const char*>(data), size));
    tbn::ooxml::ZipLimits limits{.max_entries = 200, .max_total_uncompressed = 8u << 20};
    auto package = tbn::ooxml::ZipPackage::open_bytes(
        std::string(reinterpret_cast<const char*>(data), size), limits);
    if (!package) return 0;
    (void)package->check_entries();
    for (const auto& name : package->entry_names()) (void)package->read_entry(name);
    (void)package->save_to_bytes();
    return 0;
}
