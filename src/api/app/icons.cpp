/*
 * Keeps icons as plain files in one folder under the base directory. An upload is checked by
 * extension and size, stored under a generated name and answered with its URL. The list reads the
 * folder anew for each request and names SVG files only, so an uploaded PNG gets a URL but does
 * not appear in it.
 */
#include "api/app/icons.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "api/app/app_access.h"
#include "api/report_outputs.h"
#include "api/upload_form.h"
#include "auth/random_text.h"
#include "util/ascii_text.h"
#include "util/file_names.h"
#include "util/utf8.h"
#include "util/value.h"

namespace tbn::api {
namespace {

// 2 * 1,048,576 = 2,097,152 bytes; a file of exactly this size still passes.
constexpr std::size_t kMaxIconBytes = 2u << 20;
constexpr std::array<std::string_view, 6> kIconExtensions = {".svg",  ".png", ".jpg",
                                                             ".jpeg", ".gif", ".webp"};

std::filesystem::path icon_dir(const AppState& state) {
    return state.dirs.base / "icons";
}

std::string icon_url(std::string_view file_name) {
    return "/static/icons/" + std::string(file_name);
}

bool is_svg_name(std::string_view name) {
    return iends_with(name, ".svg");
}

// The SVG files of the folder, sorted by their bytes; anything unreadable is left out.
std::vector<std::string> svg_file_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // With the error code a missing folder does not throw: the loop is not entered and the list is
    // empty. An error while advancing ends the loop and keeps the names found so far.
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code status_ec;
        // The separate error code lets one bad entry be skipped without ending the loop through
        // `ec`.
        if (!it->is_regular_file(status_ec) || status_ec) continue;
        auto name = utf8_lossy(it->path().filename().string());
        if (is_svg_name(name)) names.push_back(std::move(name));
    }
    // Directory iteration has no defined order; sorting gives the same list each time.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

ApiResult list_icons(AppState& state, const store::AuthUser&, PathIds, http::Request&) {
    Json icons = Json::array();
    for (const auto& name : svg_file_names(icon_dir(state))) {
        // `chart.svg` is listed as `chart`, while its URL keeps the full file name.
        icons.push_back(Json{{"name", file_stem(name)}, {"url", icon_url(name)}});
    }
    return json_response(icons);
}

ApiResult upload_icon(AppState& state, const store::AuthUser&, PathIds, http::Request& request) {
    auto form = read_upload_form(request);
    if (!form) return std::unexpected(form.error());
    // Only the extension of the client's file name is used; the rest of the stored name is
    // generated.
    const auto extension = dotted_extension(final_path_component(form->file_name));
    if (std::find(kIconExtensions.begin(), kIconExtensions.end(), extension) ==
        kIconExtensions.end()) {
        return api_error(400, "Only SVG/PNG/JPG/GIF/WebP formats are supported");
    }
    // Every answer of an icon reads its whole file: far above any real icon, far below the
    // upload limit.
    if (form->file_data.size() > kMaxIconBytes) return api_error(400, "Icon is larger than 2 MiB");
    std::error_code ec;
    // A folder that already exists is no error, so this runs on each upload.
    std::filesystem::create_directories(icon_dir(state), ec);
    if (ec) return api_error(500, "I/O error: " + ec.message());
    // Created exclusively: a drawn name that is taken is drawn again, never overwritten.
    auto name = write_unique_file(icon_dir(state), "custom_", 4, extension, form->file_data);
    if (!name) return api_error(500, "I/O error: " + name.error().message);
    return json_response(Json{{"success", true}, {"name", *name}, {"url", icon_url(*name)}});
}

}  // namespace tbn::api
