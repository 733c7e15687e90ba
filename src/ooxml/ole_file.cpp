#include "ooxml/ole_file.h"

#include <cstdint>
#include <cstdio>

#include "util/whole_file.h"

namespace tbn::ooxml {
namespace {

// A directory entry: 64 bytes of UTF-16LE name, its byte length with the terminator, the type.
constexpr std::size_t kEntryBytes = 128;
constexpr std::size_t kNameLength = 64;
constexpr std::size_t kTypeAt = 66;
constexpr unsigned char kStreamType = 2;

bool names_stream(std::string_view entry, std::string_view ascii_name) {
    std::size_t length = (ascii_name.size() + 1) * 2;
    auto byte = [&](std::size_t i) {
        return static_cast<std::size_t>(static_cast<unsigned char>(entry[i]));
    };
    if ((byte(kNameLength) | (byte(kNameLength + 1) << 8)) != length) return false;
    if (byte(kTypeAt) != kStreamType) return false;
    for (std::size_t i = 0; i < ascii_name.size(); ++i)
        if (entry[2 * i] != ascii_name[i] || entry[2 * i + 1] != '\0') return false;
    return true;
}

}  // namespace

std::optional<std::string> read_ole_file(const std::filesystem::path& path) {
    auto file = open_file(path, "rb");
    if (!file) return std::nullopt;
    std::string bytes(kOleMagic.size(), '\0');
    if (std::fread(bytes.data(), 1, bytes.size(), file->get()) != bytes.size() ||
        !is_ole_file(bytes))
        return std::nullopt;
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file->get())) > 0) bytes.append(buffer, n);
    if (std::ferror(file->get())) return std::nullopt;
    return bytes;
}

bool is_encrypted_package(std::string_view bytes) {
    if (!is_ole_file(bytes)) return false;
    // Sectors are 512 or 4096 bytes and begin after a header of one sector, so every directory
    // entry starts at a multiple of 128; reading those slots needs no walk of the sector chains.
    for (std::size_t at = kEntryBytes; at + kEntryBytes <= bytes.size(); at += kEntryBytes)
        if (names_stream(bytes.substr(at, kEntryBytes), "EncryptedPackage")) return true;
    return false;
}

}  // namespace tbn::ooxml
