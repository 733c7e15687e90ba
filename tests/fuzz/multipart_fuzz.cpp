// The multipart reader on any body, under a fixed boundary and one taken from the input; the
// reader over a file must find what the one over memory finds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "http/multipart.h"

namespace {

const std::filesystem::path& scratch() {
    static const auto path = std::filesystem::temp_directory_path() /
                             ("multipart_fuzz_" + std::to_string(std::random_device{}()));
    return path;
}

void read_both_ways(std::string_view content_type, std::string_view body) {
    auto in_memory = tbn::http::parse_multipart(content_type, body);
    std::ofstream(scratch(), std::ios::binary | std::ios::trunc).write(body.data(), body.size());
    auto from_file = tbn::http::parse_multipart_file(content_type, scratch(), std::size_t(-1));
    if (in_memory.has_value() != from_file.has_value()) std::abort();
    if (!in_memory) {
        // Only the header search is bounded in a file, so only its refusal may differ.
        if (in_memory.error().message != from_file.error().message &&
            from_file.error().message != "Multipart stream is incomplete")
            std::abort();
        return;
    }
    if (in_memory->parts.size() != from_file->parts.size()) std::abort();
    for (std::size_t i = 0; i < in_memory->parts.size(); ++i) {
        const auto& a = in_memory->parts[i];
        const auto& b = from_file->parts[i];
        std::string_view data = b.in_body_file ? body.substr(b.file_offset, b.file_size) : b.data;
        if (a.name != b.name || a.filename != b.filename || a.data != data) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    read_both_ways("multipart/form-data; boundary=X", input);
    // The first line as the Content-Type, the rest as the body.
    auto eol = input.find('\n');
    if (eol != std::string_view::npos) read_both_ways(input.substr(0, eol), input.substr(eol + 1));
    return 0;
}
