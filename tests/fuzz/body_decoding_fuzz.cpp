// Body decoding under each coding and a coding list, with a small limit so bombs stop early; a
// body decoded from a file must come out as the same body decoded in memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "http/body_decoding.h"

namespace {

const std::filesystem::path& scratch_dir() {
    static const auto path = std::filesystem::temp_directory_path() / "body_decoding_fuzz";
    return path;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr const char* codings[] = {
        "gzip", "deflate", "br", "zstd", "gzip, br", "identity, zstd", "deflate,gzip", "x-gzip"};
    const char* coding = codings[data[0] % std::size(codings)];
    std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto file = tbn::http::BodyFile::create(scratch_dir());
    if (!file) std::abort();
    std::ofstream((*file)->path(), std::ios::binary).write(body.data(), body.size());
    auto in_memory = tbn::http::decode_body(coding, std::move(body), 1 << 20);
    auto from_file = tbn::http::decode_body_file(coding, *std::move(file), 1 << 20);
    if (in_memory.has_value() != from_file.has_value()) std::abort();
    if (!in_memory && in_memory.error().status != from_file.error().status) std::abort();
    if (in_memory && *in_memory != read_file((*from_file)->path())) std::abort();
    return 0;
}
