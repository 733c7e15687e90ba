/*
 * Writes an upload under a temporary name, scans it, and later gives it a stored name through a
 * hard link. `stage_and_scan` builds the `StagedTemplate`; the caller then uses `place` or
 * `place_random`, which add a second name in the same folder. The destructor drops just the
 * temporary name, so a placed file lives on under its new one.
 */
#include "api/staged_template.h"

#include <system_error>
#include <utility>

#include "api/template_files.h"
#include "auth/random_text.h"
#include "engine/report_files.h"
#include "engine/report_generator.h"
#include "ooxml/zip_package.h"
#include "store/db.h"
#include "util/template_kind.h"

namespace tbn::api {
namespace {

// Runs copy package entries they do not change as they lie, so damage is decided here for
// every entry, whichever the kind, and not by the first run that happens to read it.
Result<void> check_package_entries(std::string_view extension, std::string_view bytes) {
    // A text template is no zip, so it has no entries to check.
    if (template_kind_of(extension) == TemplateKind::Text) return {};
    auto package = ooxml::ZipPackage::open_bytes(std::string(bytes));
    if (!package) return std::unexpected(package.error());
    return package->check_entries();
}

}  // namespace

// The source's path is emptied explicitly, since a moved-from path has no promised value; its
// destructor then removes nothing.
StagedTemplate::StagedTemplate(StagedTemplate&& other) noexcept
    : path_(std::exchange(other.path_, {})), markers_json_(std::move(other.markers_json_)) {}

Result<std::filesystem::path> StagedTemplate::place(const std::string& stem,
                                                    std::string_view extension,
                                                    bool always_random) const {
    if (!always_random) {
        const auto target = path_.parent_path() / (stem + std::string(extension));
        std::error_code ec;
        std::filesystem::create_hard_link(path_, target, ec);
        if (!ec) return target;
        // A taken name alone leads on to the random form: with "sales.docx" present, the link may
        // become "sales_1f3a.docx".
        if (ec != std::errc::file_exists) return fail(ec.message());
    }
    return place_random(stem + "_", extension);
}

Result<std::filesystem::path> StagedTemplate::place_random(std::string_view prefix,
                                                           std::string_view suffix) const {
    const auto dir = path_.parent_path();
    std::error_code ec;
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        auto name = unique_random_file_name(dir, prefix, 4, suffix);
        if (!name) return std::unexpected(name.error());
        const auto target = dir / *name;
        std::filesystem::create_hard_link(path_, target, ec);
        if (!ec) return target;
        if (ec != std::errc::file_exists) break;  // else lost the name to another writer
    }
    // Reached after eight taken names or another link error; `ec` still holds the last one.
    return fail(ec.message());
}

void StagedTemplate::remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove(path, ignored);
}

std::expected<StagedTemplate, ApiError> stage_and_scan(const std::filesystem::path& dir,
                                                       std::string_view extension,
                                                       std::string_view bytes) {
    auto name = engine::write_unique_file(dir, kStagedPrefix, 8, extension, bytes);
    if (!name) return api_error(500, "I/O error: " + name.error().message);
    // From here the guard owns the temporary name, so both refusals below delete the file on
    // return.
    StagedTemplate staged(dir / *name);
    auto markers = engine::scan_template_markers(dir / *name);
    if (!markers) return api_error(400, markers.error().message);
    if (auto ok = check_package_entries(extension, bytes); !ok)
        return api_error(400, ok.error().message);
    staged.set_markers_json(default_empty_json_array(*markers));
    return staged;
}

}  // namespace tbn::api
