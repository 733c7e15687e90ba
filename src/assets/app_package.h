// The companion-app package built into the server, as the app-version routes reach it.
// Constant data; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tbn::assets {

inline constexpr std::string_view kAppPackageName = "tabulononline_v4.6.21_4621.apk";

struct AppPackageInfo {
    std::string file_name;
    std::uint64_t size = 0;
};

// The built-in package's name and size, without touching its bytes.
std::optional<AppPackageInfo> app_package_info();
// A fresh copy of the bytes of the app-package folder's file of that name, or none.
std::optional<std::string> app_package_bytes(std::string_view file_name);

}  // namespace tbn::assets
