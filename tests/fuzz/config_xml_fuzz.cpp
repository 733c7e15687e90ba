// Reading any bytes as a package's config.xml and alias list, then writing what was read back
// out, as an export of the imported rows would.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/config_xml.h"
#include "transfer/package_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    auto content = tbn::transfer::read_config_xml(bytes);
    std::vector<tbn::transfer::PackageDataSet> sets;
    for (const auto& set : content.datasets)
        sets.push_back({set.source_package_id, set.name, set.query_sql, set.return_type,
                        set.description, set.params_json});
    (void)tbn::transfer::write_config_xml({}, sets);
    (void)tbn::transfer::read_alias_list(bytes);
    return 0;
}
