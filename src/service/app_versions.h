// The uploaded companion-app versions: their list, the latest one, the checks of an upload and
// its publication, after which only the new version's row and package remain. Thread-safe; the
// calls on a `SharedDb` take the database lock themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/app_versions.h"
#include "store/db.h"
#include "util/error.h"

namespace tbn::service {

using store::AppVersionRecord;
using store::NewAppVersion;

// Every uploaded version, highest code first.
Result<std::vector<AppVersionRecord>> app_versions(store::SharedDb& shared);
// The version of the highest code; none where none was uploaded or the table cannot be read.
std::optional<AppVersionRecord> latest_uploaded_version(store::SharedDb& shared);

// What an upload sends besides the package's bytes.
struct AppVersionUpload {
    std::string file_name;  // as the upload names the package
    std::int64_t version_code = 1;
    std::string version_name = "1.0";
    std::string changelog = {};
    std::int64_t file_size = 0;
};
// The row to store, under the package name its version gives. Refused, in this order: "File
// format error" (not an ".apk"), "version_name is longer than 255 characters", "changelog is
// longer than {limit} characters", "Invalid version name" (a package name with a control
// character or longer than 255 bytes).
Result<NewAppVersion> checked_app_version(AppVersionUpload upload);

// Writes the row and moves the package staged in `apks` to the row's name, then removes every
// other version's row and package. A failed step before the move removes the staged file and
// leaves the table as it was.
Result<> publish_app_version(store::SharedDb& shared, const std::filesystem::path& apks,
                             const std::filesystem::path& staged, const NewAppVersion& version);

// "tabulononline_v{name}_{code}.apk", reduced to its final path component.
std::string package_file_name(std::string_view version_name, std::int64_t version_code);
// The version name and code a package's file name carries (the inverse of the above, also for
// the older "velkapp_v" prefix); code 0 where none can be read.
std::pair<std::string, std::int64_t> version_of_package_name(std::string_view name);
// A package name with one is never a file of the packages folder: a NUL would cut the name the
// file system sees short of the one stored.
bool has_control_character(std::string_view text);

}  // namespace tbn::service
