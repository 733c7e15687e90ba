/*
 * Announces the newest app version, takes uploads of new packages and serves package files by
 * name. Packages live in two places, the `apks` folder and the set built into the program, and
 * both the version lookup and the download try the uploaded side first. An upload moves through
 * fixed stages: form, version check, staged file, then publication under its final name. The
 * staged names share one prefix and suffix, by which leftovers are found again at start.
 */
#include "api/app/app_packages.h"

#include <filesystem>

#include "api/app/app_access.h"
#include "api/responses.h"
#include "api/upload_form.h"
#include "assets/app_package.h"
#include "auth/random_text.h"
#include "http/request.h"
#include "service/app_versions.h"
#include "util/path_names.h"
#include "util/scratch_files.h"
#include "util/value.h"

namespace tbn::api {
namespace {

constexpr std::string_view kDownloadPrefix = "/api/version/download/";
constexpr std::string_view kPackageContentType = "application/vnd.android.package-archive";

// The file name is percent-encoded because it becomes part of a URL path: a space, for example,
// turns into %20.
std::string download_url(std::string_view file_name) {
    return std::string(kDownloadPrefix) + http::percent_encode(file_name);
}

Json latest_version_object(std::int64_t code, std::string name, std::string changelog,
                           std::int64_t size, std::string url) {
    return Json{{"version_code", code},
                {"version_name", std::move(name)},
                {"changelog", std::move(changelog)},
                {"file_size", size},
                {"download_url", std::move(url)}};
}

}  // namespace

ApiResult get_latest_app_version(AppState& state, http::Request&) {
    if (auto latest = service::latest_uploaded_version(*state.db)) {
        return json_response(latest_version_object(
            latest->version_code, std::move(latest->version_name), std::move(latest->changelog),
            latest->file_size, download_url(latest->apk_filename)));
    }
    // Any failure of the query, like an empty table, falls back to the built-in package.
    const auto package = assets::app_package_info();
    // With neither an uploaded nor a built-in package the answer is still an ordinary one: code 0,
    // name "0.0", size 0 and an empty URL.
    if (!package) return json_response(latest_version_object(0, "0.0", "", 0, ""));
    // A built-in package has no row in the database, so its version is read from its file name.
    auto [name, code] = service::version_of_package_name(package->file_name);
    return json_response(latest_version_object(code, std::move(name), "Built-in version",
                                               static_cast<std::int64_t>(package->size),
                                               download_url(package->file_name)));
}

ApiResult upload_app_version(AppState& state, const store::AuthUser&, PathIds,
                             http::Request& request) {
    auto form = read_upload_form(request);
    if (!form) return std::unexpected(form.error());
    // The size is that of the received file, not a number the client states.
    service::AppVersionUpload upload{.file_name = form->file_name,
                                     .file_size = static_cast<std::int64_t>(form->file_size())};
    if (const std::string* code = form->field("version_code")) {
        // A code that is sent but unreadable, such as "abc", becomes 1. When the field is missing,
        // the default of AppVersionUpload stays.
        upload.version_code = read_int_text(*code).value_or(1);
    }
    if (const std::string* name = form->field("version_name")) upload.version_name = *name;
    if (const std::string* changelog = form->field("changelog")) upload.changelog = *changelog;
    // Runs before anything touches the disk, so a refused version leaves no folder and no staged
    // file behind.
    auto version = service::checked_app_version(std::move(upload));
    if (!version) return service_failure(version.error());

    const auto& apks = state.dirs.apks;
    std::error_code ec;
    // Creates the folder on first use; one that already exists sets no error.
    std::filesystem::create_directories(apks, ec);
    if (ec) return api_error(500, "I/O error: " + ec.message());
    // Staged under a name of its own, so that a package of the same name stays whole until the
    // row of the new one is written.
    auto staged = unique_random_file_name(apks, kStagedPackagePrefix, 12, kStagedPackageSuffix);
    if (!staged) return api_error(500, "I/O error: " + staged.error().message);
    const auto staged_path = apks / *staged;
    if (auto saved = form->save_file(staged_path); !saved)
        return api_error(500, "I/O error: " + saved.error().message);
    // Comes last, because it needs the complete staged file. The answer below is built from the
    // checked version, so it shows the name and numbers that were published rather than the raw
    // form fields.
    if (auto published = service::publish_app_version(*state.db, apks, staged_path, *version);
        !published) {
        return service_failure(std::move(published.error()));
    }
    return json_response(Json{{"success", true},
                              {"version_code", version->version_code},
                              {"version_name", version->version_name},
                              {"file_size", version->file_size},
                              {"apk_url", download_url(version->apk_filename)}});
}

// An uploaded package wins over the built-in one of the same name; no lock, no table.
ApiResult download_app_package(AppState& state, http::Request& request) {
    const std::string requested(request.param("filename"));
    // Only the last component of the requested name is used, so "a/b.apk" is looked up as "b.apk",
    // both in the folder and among the built-in packages.
    const auto name = final_path_component(requested);
    if (name.empty() || service::has_control_character(name))
        return api_error(404, "File not found");
    const auto path = state.dirs.apks / name;
    std::error_code ec;
    // symlink_status does not follow links, so a link counts as an entry even if its target is
    // gone. The call sets `ec` before the right-hand side reads it; if the status cannot be read,
    // the lookup goes on to the built-in package.
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found &&
        !ec) {
        // Sent from the file a piece at a time: packages run to hundreds of megabytes.
        auto file = SpoolFile::open(path);
        // An uploaded package that exists but cannot be opened answers 500; the built-in one of
        // the same name is not sent in its place.
        if (!file) return api_error(500, "I/O error: " + file.error().message);
        return download_response(name, kPackageContentType, *std::move(file));
    }
    auto built_in = assets::app_package_bytes(name);
    if (!built_in) return api_error(404, "File not found");
    return download_response(name, kPackageContentType, *std::move(built_in));
}

// Matches files by the same prefix and suffix that uploads use, so it cannot tell a leftover from
// an upload still being written. That is why it must run before requests are served.
void remove_staged_packages(const std::filesystem::path& apks) {
    remove_leftover_files(apks, kStagedPackagePrefix, kStagedPackageSuffix);
}

}  // namespace tbn::api
