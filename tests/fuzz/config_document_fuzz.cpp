// Reading any uploaded bytes as an imported configuration document: the reader refuses or gives
// records, never throws, and every record it gives has the name the document check demands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "transfer/config_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto document = tbn::transfer::parse_config_document(text);
    if (!document) return 0;
    auto records = tbn::transfer::read_config_document(*document);
    if (!records) return 0;
    for (const auto& source : records->sources)
        if (source.name.empty()) std::abort();
    for (const auto& set : records->datasets)
        if (set.name.empty()) std::abort();
    return 0;
}
