/*
 * Keeps the companion app's versions in step between a database table and a folder of packages. An
 * upload first passes `checked_app_version`, which gives the row its package name, and then
 * `publish_app_version`, which stores the row, moves the staged file to that name and clears out
 * the other versions. The publication holds the database lock throughout, so that two uploads
 * cannot interleave their rows and files. The file name carries name and code, and
 * `version_of_package_name` reads them back.
 */
#include "service/app_versions.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "service/locked_read.h"
#include "transfer/transfer_limits.h"
#include "util/ascii_text.h"
#include "util/path_names.h"

namespace tbn::service {

Result<std::vector<AppVersionRecord>> app_versions(store::SharedDb& shared) {
    return read_locked(shared, [](store::Db& db) { return store::list_app_versions(db); });
}

std::optional<AppVersionRecord> latest_uploaded_version(store::SharedDb& shared) {
    auto db = store::lock_db(shared);
    auto latest = store::load_latest_app_version(db);
    // A read failure and an empty table give the same answer, so a caller cannot tell them apart.
    if (!latest) return std::nullopt;
    return *std::move(latest);
}

Result<NewAppVersion> checked_app_version(AppVersionUpload upload) {
    if (!iends_with(upload.file_name, ".apk")) return fail(ErrorKind::Refused, "File format error");
    if (transfer::text_chars(upload.version_name) > transfer::kMaxNameChars) {
        return fail(ErrorKind::Refused, fmt::format("version_name is longer than {} characters",
                                                    transfer::kMaxNameChars));
    }
    if (transfer::text_chars(upload.changelog) > transfer::kMaxTextChars) {
        return fail(ErrorKind::Refused,
                    fmt::format("changelog is longer than {} characters", transfer::kMaxTextChars));
    }
    NewAppVersion version{.version_code = upload.version_code,
                          .version_name = std::move(upload.version_name),
                          .changelog = std::move(upload.changelog),
                          .apk_filename = {},
                          .file_size = upload.file_size};
    // Read from `version`, since the upload's strings have been moved out by now. The fixed parts
    // and a one-digit code add 21 bytes, so a plain 240-byte version name passes the character
    // check above but is refused below at 261 bytes.
    version.apk_filename = package_file_name(version.version_name, version.version_code);
    // A name beyond the file system's length could not be stored at all.
    if (has_control_character(version.apk_filename) ||
        version.apk_filename.size() > transfer::kMaxNameChars) {
        return fail(ErrorKind::Refused, "Invalid version name");
    }
    return version;
}

Result<> publish_app_version(store::SharedDb& shared, const std::filesystem::path& apks,
                             const std::filesystem::path& staged, const NewAppVersion& version) {
    std::error_code ec;
    auto db = store::lock_db(shared);
    // The row comes first because its id is needed both to take it back if the move fails and to
    // tell the older rows apart.
    auto id = store::insert_app_version(db, version);
    if (!id) {
        std::filesystem::remove(staged, ec);
        return database_failure(id.error());
    }
    std::filesystem::rename(staged, apks / version.apk_filename, ec);
    if (ec) {
        // The text is copied before the clean-up, whose `remove` overwrites `ec`.
        const std::string message = ec.message();
        std::filesystem::remove(staged, ec);
        (void)store::delete_app_version(db, *id);
        return io_failure(message);
    }
    // The new version is in place from here on; a failure below is reported but does not undo it.
    auto older = store::app_versions_other_than(db, *id);
    if (!older) return database_failure(older.error());
    for (const auto& row : *older) {
        // Reduced to its last component, so that a stored name with directories in it cannot lead
        // the removal out of `apks`.
        const auto file = final_path_component(row.apk_filename);
        // The same version uploaded again has just replaced that file.
        if (!file.empty() && file != version.apk_filename) std::filesystem::remove(apks / file, ec);
        if (auto deleted = store::delete_app_version(db, row.id); !deleted) {
            return database_failure(deleted.error());
        }
    }
    return {};
}

std::string package_file_name(std::string_view version_name, std::int64_t version_code) {
    return final_path_component("tabulononline_v" + std::string(version_name) + "_" +
                                std::to_string(version_code) + ".apk");
}

// For example, "velkapp_v1.2_7.apk" loses its prefix, is cut at the first underscore and gives
// "1.2" and 7; "1.2.apk" has no underscore and comes back whole with code 0.
std::pair<std::string, std::int64_t> version_of_package_name(std::string_view name) {
    for (std::string_view prefix : {"tabulononline_v", "velkapp_v"}) {
        if (name.starts_with(prefix)) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    const auto cut = name.find('_');
    if (cut == std::string_view::npos) return {std::string(name), 0};
    std::string_view code = name.substr(cut + 1);
    while (code.ends_with(".apk")) code.remove_suffix(4);
    // `from_chars` does not accept a leading plus sign.
    if (code.starts_with('+')) code.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), value);
    // The whole remainder must be a number: "7b" stops early and gives 0, as does a code too large
    // for 64 bits.
    if (code.empty() || error != std::errc{} || end != code.data() + code.size()) value = 0;
    return {std::string(name.substr(0, cut)), value};
}

bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where `char` is signed, the bytes of UTF-8 letters are negative and would count as below
        // 0x20 without the cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace tbn::service
