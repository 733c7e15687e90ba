#include "api/app/app_packages.h"

#include <charconv>
#include <filesystem>

#include "api/app/app_access.h"
#include "api/report_outputs.h"
#include "api/responses.h"
#include "assets/app_package.h"
#include "engine/json_store.h"

namespace tbn::api {
namespace {

constexpr std::string_view kDownloadPrefix = "/api/version/download/";
constexpr std::string_view kPackageContentType = "application/vnd.android.package-archive";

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

}  // namespace

ApiResult get_latest_app_version(AppState& state, http::Request&) {
    auto db = lock_db(*state.db);
    if (auto statement = db->prepare(
            "SELECT version_code,version_name,COALESCE(changelog,''),file_size,apk_filename "
            "FROM app_versions ORDER BY version_code DESC LIMIT 1")) {
        if (auto row = statement->step(); row && *row) {
            return json_response(latest_version_object(
                statement->int64(0), statement->text(1), statement->text(2), statement->int64(3),
                std::string(kDownloadPrefix) + statement->text(4)));
        }
    }
    // Any failure of the query, like an empty table, falls back to the built-in package.
    const auto package = assets::app_package_info();
    if (!package) return json_response(latest_version_object(0, "0.0", "", 0, ""));
    auto [name, code] = version_of_package_name(package->file_name);
    return json_response(latest_version_object(code, std::move(name), "Built-in version",
                                               static_cast<std::int64_t>(package->size),
                                               std::string(kDownloadPrefix) + package->file_name));
}

ApiResult upload_app_version(AppState&, http::Request&) { return not_implemented(); }

// An uploaded package wins over the built-in one of the same name; no lock, no table.
ApiResult download_app_package(AppState&, http::Request& request) {
    const std::string requested(request.param("filename"));
    const auto name = final_path_component(requested);
    if (name.empty()) return api_error(404, "File not found");
    const auto path = data_dirs().apks / name;
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found &&
        !ec) {
        auto bytes = engine::read_whole_file(path);
        if (!bytes) return api_error(500, "I/O error: " + bytes.error().message);
        return download_response(requested, kPackageContentType, *std::move(bytes));
    }
    auto built_in = assets::app_package_bytes(name);
    if (!built_in) return api_error(404, "File not found");
    return download_response(requested, kPackageContentType, *std::move(built_in));
}

}  // namespace tbn::api
