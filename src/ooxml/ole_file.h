// Telling the compound files Office writes apart: a legacy binary file, or an Office Open XML
// package encrypted with a password (the package then lies in a stream of such a file).
// Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tbn::ooxml {

inline constexpr std::string_view kOleMagic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

inline bool is_ole_file(std::string_view bytes) {
    return bytes.starts_with(kOleMagic);
}

// The whole file when it is a compound file, else nothing (an unreadable file included).
std::optional<std::string> read_ole_file(const std::filesystem::path& path);

// True when the compound file holds the stream of an encrypted package.
bool is_encrypted_package(std::string_view bytes);

}  // namespace tbn::ooxml
