// Body decoding under each coding and a coding list, with a small limit so bombs stop early; a
// body decoded from a file, or fed to the decoder in pieces of any size as it arrives, must come
// out as the same body decoded in memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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
    // Pieces of 1 to 256 bytes, as the input's own bytes say.
    std::string in_pieces;
    auto decoder = tbn::http::BodyDecoder::of(coding, 1 << 20, [&](std::string_view piece) {
        in_pieces.append(piece);
        return true;
    });
    if (!decoder) std::abort();
    std::optional<tbn::http::BodyError> piece_refusal;
    for (std::size_t at = 0; at < body.size() && !piece_refusal;) {
        const std::size_t step =
            std::min<std::size_t>(1 + std::uint8_t(body[at]), body.size() - at);
        if (auto fed = decoder->feed(std::string_view(body).substr(at, step)); !fed)
            piece_refusal = fed.error();
        at += step;
    }
    if (!piece_refusal) {
        if (auto ended = decoder->finish(); !ended) piece_refusal = ended.error();
    }
    auto in_memory = tbn::http::decode_body(coding, body, 1 << 20);
    if (in_memory.has_value() == piece_refusal.has_value()) std::abort();
    if (!in_memory && in_memory.error().status != piece_refusal->status) std::abort();
    if (in_memory && *in_memory != in_pieces) std::abort();
    auto from_file = tbn::http::decode_body_file(coding, *std::move(file), 1 << 20);
    if (in_memory.has_value() != from_file.has_value()) std::abort();
    if (!in_memory && in_memory.error().status != from_file.error().status) std::abort();
    if (in_memory && *in_memory != read_file((*from_file)->path())) std::abort();
    return 0;
}
