/*
 * Finds built-in files by binary search in the tables generated for each folder. The lookups named
 * after a folder only choose the table for `find_embedded`, and `serve_embedded_asset` tries two
 * of them and adds a content type.
 */
#include "assets/embedded_files.h"

#include <algorithm>

#include "assets/asset_content_type.h"
#include "assets/embedded_tables.h"

namespace tbn::assets {

std::optional<EmbeddedFile> find_embedded(std::span<const EmbeddedFile> folder,
                                          std::string_view name) {
    // The view cannot be altered, so the slashes are replaced in a copy.
    std::string key(name);
    std::ranges::replace(key, '\\', '/');
    // string_view compares as unsigned bytes, the order the build sorted by.
    const auto it =
        std::ranges::lower_bound(folder, std::string_view(key), {}, &EmbeddedFile::name);
    // The search lands on the first name not below the key, which may be another file: with
    // "a.css" and "c.js", asking for "b.js" lands on "c.js" and must give none.
    if (it == folder.end() || it->name != key) return std::nullopt;
    return *it;
}

std::optional<EmbeddedFile> embedded_asset_en(std::string_view name) {
    return find_embedded(generated::english_table(), name);
}

std::optional<EmbeddedFile> embedded_asset(std::string_view name) {
    return find_embedded(generated::shared_table(), name);
}

std::optional<EmbeddedFile> embedded_i18n_file(std::string_view name) {
    return find_embedded(generated::translations_table(), name);
}

std::optional<EmbeddedFile> embedded_privacy_file(std::string_view name) {
    return find_embedded(generated::privacy_table(), name);
}

std::optional<EmbeddedFile> embedded_apk_file(std::string_view name) {
    return find_embedded(generated::apppackage_table(), name);
}

std::optional<EmbeddedFile> embedded_logo_file(std::string_view name) {
    return find_embedded(generated::image_table(), name);
}

std::optional<ServedAsset> serve_embedded_asset(std::string_view name) {
    auto file = embedded_asset_en(name);
    // A file present in both folders is served from the English one.
    if (!file) file = embedded_asset(name);
    if (!file) return std::nullopt;
    return ServedAsset{asset_content_type(name), *file};
}

}  // namespace tbn::assets
