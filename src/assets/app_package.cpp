/*
 * Looks names up in the built-in package table: the info function reads only the entry's name and
 * length, while the bytes function copies the whole content.
 */
#include "assets/app_package.h"

#include "assets/embedded_files.h"

namespace tbn::assets {

std::optional<AppPackageInfo> app_package_info() {
    const auto file = embedded_apk_file(kAppPackageName);
    if (!file) return std::nullopt;
    return AppPackageInfo{std::string(kAppPackageName), file->bytes.size()};
}

std::optional<std::string> app_package_bytes(std::string_view file_name) {
    const auto file = embedded_apk_file(file_name);
    if (!file) return std::nullopt;
    return std::string(file->bytes);
}

}  // namespace tbn::assets
