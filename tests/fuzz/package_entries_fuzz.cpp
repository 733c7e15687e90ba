// Opening any bytes as a configuration package the way the preview does: every entry opened,
// names decoded and judged, config.xml and the alias list read, within small limits of memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/package_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    auto package = tbn::transfer::unpack_package(bytes, nullptr, nullptr);
    if (!package) return 0;
    (void)tbn::transfer::read_config_xml(package->config_xml.value_or(""));
    (void)tbn::transfer::read_alias_list(package->alias_list);
    return 0;
}
