// The latest app version, version uploads and package downloads.
// Handlers run on any worker; the service takes the database lock.
#pragma once

#include <filesystem>
#include <string_view>

#include "api/handler.h"

namespace tbn::api {

// An upload is written under such a name in the packages folder until its row is written.
inline constexpr std::string_view kStagedPackagePrefix = ".upload_";
inline constexpr std::string_view kStagedPackageSuffix = ".part";

PublicHandlerFn get_latest_app_version;
SignedInHandlerFn upload_app_version;
PublicHandlerFn download_app_package;

// Removes the staged packages of uploads that a stop cut short; call before serving.
void remove_staged_packages(const std::filesystem::path& apks);

}  // namespace tbn::api
