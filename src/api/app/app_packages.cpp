#include "api/app/app_packages.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "api/app/app_access.h"
#include "api/report_outputs.h"
#include "api/responses.h"
#include "api/upload_form.h"
#include "assets/app_package.h"
#include "auth/random_text.h"
#include "engine/report_files.h"
#include "http/request.h"
#include "store/app_versions.h"
#include "transfer/transfer_limits.h"
#include "util/ascii_text.h"
#include "util/scratch_files.h"
#include "util/value.h"

namespace tbn::api {
namespace {

constexpr std::string_view kDownloadPrefix = "/api/version/download/";
constexpr std::string_view kPackageContentType = "application/vnd.android.package-archive";

std::string download_url(std::string_view file_name) {
    return std::string(kDownloadPrefix) + http::percent_encode(file_name);
}

// Version name and code as a package's file name carries them: prefix, name, "_", code, ".apk".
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
    if (code.starts_with('+')) code.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), value);
    if (code.empty() || error != std::errc{} || end != code.data() + code.size()) value = 0;
    return {std::string(name.substr(0, cut)), value};
}

Json latest_version_object(std::int64_t code, std::string name, std::string changelog,
                           std::int64_t size, std::string url) {
    return Json{{"version_code", code},
                {"version_name", std::move(name)},
                {"changelog", std::move(changelog)},
                {"file_size", size},
                {"download_url", std::move(url)}};
}

bool has_apk_suffix(std::string_view file_name) {
    return iends_with(file_name, ".apk");
}

// A version name holding path separators never leads out of the folder.
std::string package_file_name(std::string_view version_name, std::int64_t version_code) {
    return final_path_component("tabulononline_v" + std::string(version_name) + "_" +
                                std::to_string(version_code) + ".apk");
}

bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace

ApiResult get_latest_app_version(AppState& state, http::Request&) {
    auto db = lock_db(*state.db);
    if (auto latest = store::load_latest_app_version(db); latest && *latest) {
        auto& version = **latest;
        return json_response(latest_version_object(
            version.version_code, std::move(version.version_name), std::move(version.changelog),
            version.file_size, download_url(version.apk_filename)));
    }
    // Any failure of the query, like an empty table, falls back to the built-in package.
    const auto package = assets::app_package_info();
    if (!package) return json_response(latest_version_object(0, "0.0", "", 0, ""));
    auto [name, code] = version_of_package_name(package->file_name);
    return json_response(latest_version_object(code, std::move(name), "Built-in version",
                                               static_cast<std::int64_t>(package->size),
                                               download_url(package->file_name)));
}

ApiResult upload_app_version(AppState& state, const AuthUser&, PathIds, http::Request& request) {
    auto form = read_upload_form(request);
    if (!form) return std::unexpected(form.error());
    if (!has_apk_suffix(form->file_name)) return api_error(400, "File format error");

    store::NewAppVersion version;
    const std::string* code = form->field("version_code");
    version.version_code = code ? read_int_text(*code).value_or(1) : 1;
    const std::string* name = form->field("version_name");
    version.version_name = name ? *name : "1.0";
    const std::string* changelog = form->field("changelog");
    version.changelog = changelog ? *changelog : "";
    if (transfer::text_chars(version.version_name) > transfer::kMaxNameChars)
        return api_error(400, "version_name is longer than 255 characters");
    if (transfer::text_chars(version.changelog) > transfer::kMaxTextChars)
        return api_error(400, "changelog is longer than " +
                                  std::to_string(transfer::kMaxTextChars) + " characters");
    version.apk_filename = package_file_name(version.version_name, version.version_code);
    // A NUL would cut the name the file system sees short of the one stored; a name beyond
    // the file system's length could not be stored at all.
    if (has_control_character(version.apk_filename) ||
        version.apk_filename.size() > transfer::kMaxNameChars) {
        return api_error(400, "Invalid version name");
    }
    version.file_size = static_cast<std::int64_t>(form->file_size());

    const auto& apks = state.dirs.apks;
    std::error_code ec;
    std::filesystem::create_directories(apks, ec);
    if (ec) return api_error(500, "I/O error: " + ec.message());
    // Staged under a name of its own, so that a package of the same name stays whole until the
    // row of the new one is written.
    auto staged = unique_random_file_name(apks, kStagedPackagePrefix, 12, kStagedPackageSuffix);
    if (!staged) return api_error(500, "I/O error: " + staged.error().message);
    const auto staged_path = apks / *staged;
    if (auto saved = form->save_file(staged_path); !saved)
        return api_error(500, "I/O error: " + saved.error().message);

    auto db = lock_db(*state.db);
    auto id = store::insert_app_version(db, version);
    if (!id) {
        std::filesystem::remove(staged_path, ec);
        return db_error(id.error());
    }
    std::filesystem::rename(staged_path, apks / version.apk_filename, ec);
    if (ec) {
        const std::string message = ec.message();
        std::filesystem::remove(staged_path, ec);
        (void)store::delete_app_version(db, *id);
        return api_error(500, "I/O error: " + message);
    }
    auto older = store::app_versions_other_than(db, *id);
    if (!older) return db_error(older.error());
    for (const auto& row : *older) {
        const auto file = final_path_component(row.apk_filename);
        // The same version uploaded again has just replaced that file.
        if (!file.empty() && file != version.apk_filename) std::filesystem::remove(apks / file, ec);
        if (auto deleted = store::delete_app_version(db, row.id); !deleted) {
            return db_error(deleted.error());
        }
    }
    return json_response(Json{{"success", true},
                              {"version_code", version.version_code},
                              {"version_name", version.version_name},
                              {"file_size", version.file_size},
                              {"apk_url", download_url(version.apk_filename)}});
}

// An uploaded package wins over the built-in one of the same name; no lock, no table.
ApiResult download_app_package(AppState& state, http::Request& request) {
    const std::string requested(request.param("filename"));
    const auto name = final_path_component(requested);
    if (name.empty() || has_control_character(name)) return api_error(404, "File not found");
    const auto path = state.dirs.apks / name;
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found &&
        !ec) {
        // Sent from the file a piece at a time: packages run to hundreds of megabytes.
        auto file = SpoolFile::open(path);
        if (!file) return api_error(500, "I/O error: " + file.error().message);
        return download_response(name, kPackageContentType, *std::move(file));
    }
    auto built_in = assets::app_package_bytes(name);
    if (!built_in) return api_error(404, "File not found");
    return download_response(name, kPackageContentType, *std::move(built_in));
}

void remove_staged_packages(const std::filesystem::path& apks) {
    remove_leftover_files(apks, kStagedPackagePrefix, kStagedPackageSuffix);
}

}  // namespace tbn::api
