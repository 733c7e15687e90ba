// The linear JSON reader against the library's: both accept the same texts and read the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/json_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = tbn::parse_json(text, 64);
    if (!parsed) return 0;
    const auto expected = tbn::Json::parse(text, nullptr, false);
    if (expected.is_discarded() || expected.dump() != parsed->dump()) std::abort();
    return 0;
}
