// Marker finding and marker-body parsing, the stored JSON form of what they find, and the
// reading of a value reference as a dataset's column.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/marker_dataset.h"
#include "engine/marker_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto markers = tbn::engine::parse_markers(text)) {
        // Invalid UTF-8 is the storing caller's to handle; replaced here.
        for (const auto& marker : *markers) {
            (void)tbn::engine::marker_to_json(marker).dump(
                -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
            (void)tbn::engine::read_dataset_value_reference(marker.value_ref_expr);
        }
    }
    (void)tbn::engine::parse_marker_body(text);
    (void)tbn::engine::parse_func_args(text);
    (void)tbn::engine::read_dataset_value_reference(text);
    return 0;
}
