// The files compiled into the program, in six folders with one lookup each, and the combined
// lookup of the two asset folders that the page routes serve. Constant data; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tbn::assets {

// Everything lives as long as the process, so answers send it from where it is.
struct EmbeddedFile {
    std::string_view name;
    std::string_view bytes;
    // The bytes gzip-compressed at build time: only text files of the asset folders, and only
    // where that is smaller; empty otherwise.
    std::string_view gzip = {};
    // Hex digits of a digest of `bytes`, fixed at build time.
    std::string_view digest = {};
};

// A view of the built-in file, not a copy of it.
struct ServedAsset {
    std::string_view content_type;
    EmbeddedFile file;
};

// Backslashes read as "/", then an exact, case-sensitive match; nothing else is normalised.
std::optional<EmbeddedFile> find_embedded(std::span<const EmbeddedFile> folder,
                                          std::string_view name);

std::optional<EmbeddedFile> embedded_asset_en(std::string_view name);
std::optional<EmbeddedFile> embedded_asset(std::string_view name);
std::optional<EmbeddedFile> embedded_i18n_file(std::string_view name);
std::optional<EmbeddedFile> embedded_privacy_file(std::string_view name);
std::optional<EmbeddedFile> embedded_apk_file(std::string_view name);
std::optional<EmbeddedFile> embedded_logo_file(std::string_view name);

// The English folder first, then the shared one; the type follows the name as asked.
std::optional<ServedAsset> serve_embedded_asset(std::string_view name);

}  // namespace tbn::assets
