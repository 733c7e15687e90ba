// The writer's raw-record index over any bytes, each record copied, then new entries added from
// the input; whatever finishes must index again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ooxml/zip_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    tbn::ooxml::ZipWriter writer;
    if (auto records = tbn::ooxml::index_raw_records(input)) {
        for (const auto& [name, record] : *records) writer.copy_record(record);
    }
    // New entries: the input split at '\n', odd pieces as names, even ones as data.
    std::size_t added = 0;
    while (!input.empty() && added < 16) {
        auto cut = input.find('\n');
        std::string_view name = input.substr(0, cut);
        input = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);
        cut = input.find('\n');
        std::string_view body = input.substr(0, cut);
        input = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);
        if (!writer.add_entry(name, body)) break;
        ++added;
    }
    auto archive = writer.finish();
    if (archive && !tbn::ooxml::index_raw_records(*archive)) std::abort();
    return 0;
}
