#include "transfer/template_files.h"

#include <system_error>

#include "ooxml/zip_package.h"
#include "util/file_names.h"

namespace tbn::transfer {
namespace {

// The link fails on a name that is taken, so no check can race it.
Result<bool> link_if_free(const std::filesystem::path& file, const std::filesystem::path& target,
                          const BeforeLink& before) {
    if (before)
        if (auto noted = before(target); !noted) return std::unexpected(noted.error());
    std::error_code ec;
    std::filesystem::create_hard_link(file, target, ec);
    if (!ec) return true;
    if (ec == std::errc::file_exists) return false;
    return fail(ec.message());
}

}  // namespace

// Runs copy package entries they do not change as they lie, so damage is decided here for
// every entry, whichever the kind, and not by the first run that happens to read it.
Result<> check_package_entries(TemplateKind kind, const std::filesystem::path& path) {
    if (kind == TemplateKind::Text) return {};
    auto package = ooxml::ZipPackage::open_file(path);
    if (!package) return std::unexpected(package.error());
    return package->check_entries();
}

Result<std::filesystem::path> place_template_file(const std::filesystem::path& file,
                                                  const std::filesystem::path& dir,
                                                  const std::string& stem,
                                                  std::string_view extension, bool always_random,
                                                  const BeforeLink& before) {
    const auto fitted = fitted_name_part(stem, kRandomDigits + 1 + extension.size());
    if (!always_random) {
        const auto target = dir / (fitted + std::string(extension));
        auto linked = link_if_free(file, target, before);
        if (!linked) return std::unexpected(linked.error());
        if (*linked) return target;
    }
    return place_random_file(file, dir, fitted + "_", extension, before);
}

Result<std::filesystem::path> place_random_file(const std::filesystem::path& file,
                                                const std::filesystem::path& dir,
                                                std::string_view prefix, std::string_view suffix,
                                                const BeforeLink& before) {
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        auto name = unique_random_file_name(dir, prefix, kRandomDigits, suffix);
        if (!name) return std::unexpected(name.error());
        const auto target = dir / *name;
        auto linked = link_if_free(file, target, before);
        if (!linked) return std::unexpected(linked.error());
        if (*linked) return target;  // else lost the name to another writer
    }
    return fail(std::make_error_code(std::errc::file_exists).message());
}

}  // namespace tbn::transfer
