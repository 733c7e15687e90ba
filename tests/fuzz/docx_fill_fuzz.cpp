// The Word fill over any document text: every marker gets a value holding XML-special bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/docx_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view xml(reinterpret_cast<const char*>(data), size);
    const tbn::engine::MarkerValuer valuer = [](std::string_view written,
                                                const tbn::engine::Marker&) {
        return tbn::engine::MarkerValue(
            std::optional<std::string>(written.size() % 3 == 0 ? "<&>\"" : "v"));
    };
    (void)tbn::engine::fill_document_text(xml, valuer);
    return 0;
}
