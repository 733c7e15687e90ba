/*
 * Maps a file name to its content type by trying a fixed list of endings in turn.
 */
#include "assets/asset_content_type.h"

#include <utility>

#include "util/ascii_text.h"

namespace tbn::assets {
std::string_view asset_content_type(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "application/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".map", "application/json"},
        {".apk", "application/vnd.android.package-archive"},
    };
    // No two endings can match the same name, since each has its only dot at the front: "a.woff2"
    // does not end in ".woff". Their order is therefore free.
    for (const auto& [ending, type] : kTypes) {
        if (iends_with(name, ending)) return type;
    }
    // Unknown endings and names without one get the generic binary type.
    return "application/octet-stream";
}

}  // namespace tbn::assets
