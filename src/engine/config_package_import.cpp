/*
 * Imports a configuration package into the database, the templates folder and the alias store, or
 * previews such an import. Both paths unpack the bytes, read the configuration and alias list and
 * run the same merge in a transaction; the preview leaves it uncommitted. The import then works in
 * a fixed order: commit the rows, move the staged files to the destinations the merge chose, and
 * store the aliases last.
 */
#include <spdlog/spdlog.h>

#include "auth/random_text.h"
#include "engine/config_package.h"
#include "engine/report_generator.h"
#include "util/json_text.h"

namespace tbn::engine {
namespace {

// The staging folder inside the templates folder, so that staged files rename into place on
// the same file system. Removed with everything left in it.
class StagingFolder {
  public:
    // Only chooses the path; create() makes the folder. The random suffix keeps imports running at
    // the same time apart.
    StagingFolder() : path_(data_dirs().templates / (".tbn_import_" + random_text(8))) {}
    // A copy would name the same folder, and whichever object died first would delete the other's
    // files.
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    ~StagingFolder() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, as a destructor must not let
        // an exception out. A folder that was never created is no error.
        std::filesystem::remove_all(path_, ec);
    }
    TransferResult<> create() const {
        std::error_code ec;
        std::filesystem::create_directories(path_, ec);
        if (ec) return transfer_fail(TransferFault::Io, ec.message());
        return {};
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A matched template whose file changes gets its markers from the new file.
void scan_staged_markers(std::vector<PackageTemplate>& templates) {
    for (auto& file : templates) {
        auto markers = scan_template_markers(file.staged);
        // A template whose markers cannot be scanned gets an empty list instead of failing the
        // import.
        file.markers_json = markers ? json_dump(markers_to_json(*markers)) : "[]";
    }
}

// Moves the files in order and stops at the first failure; files moved before it stay at their
// destinations. A rename replaces a file already there.
TransferResult<> place_files(const std::vector<FilePlacement>& placements) {
    for (const auto& placement : placements) {
        std::error_code ec;
        std::filesystem::rename(placement.staged, placement.destination, ec);
        if (ec) return transfer_fail(TransferFault::Io, ec.message());
    }
    return {};
}

// Runs the merge in a transaction; committed only when asked to and the merge succeeded.
TransferResult<MergeOutcome> merge_in_transaction(Db& db, const MergeInput& input, bool commit) {
    Transaction transaction(db);
    if (auto begun = transaction.begun(); !begun) return database_fail(begun.error());
    auto outcome = merge_package(db, input);
    // Returns before the commit both for a failed merge and for a preview, whose outcome is still
    // handed back.
    if (!outcome || !commit) return outcome;
    if (auto committed = transaction.commit(); !committed) return database_fail(committed.error());
    return outcome;
}

}  // namespace

TransferResult<ImportStats> import_package(SharedDb& shared, std::string_view bytes,
                                           bool overwrite, const TransferUser& user,
                                           const GbkDecoder& gbk) {
    // Declared first so that it is destroyed last: the staged files stay available until every
    // return below, and what was not moved out is then removed.
    StagingFolder staging;
    if (auto created = staging.create(); !created) return std::unexpected(created.error());
    auto package = unpack_package(bytes, gbk, &staging.path());
    if (!package) return std::unexpected(package.error());
    // Only a matched template, which only overwriting changes, keeps the markers of its file.
    if (overwrite) scan_staged_markers(package->templates);
    const ConfigXmlContent content = read_config_xml(package->config_xml.value_or(""));
    const AliasMap aliases = read_alias_list(package->alias_list);
    MergeInput input{content, aliases, package->templates, overwrite, user, false};

    MergeOutcome outcome;
    {
        // The inner block limits the database lock to the merge and the file moves; the alias
        // writes after it run without it.
        auto db = lock_db(shared);
        auto merged = merge_in_transaction(*db, input, true);
        if (!merged) return std::unexpected(merged.error());
        // The rows are already committed at this point, so an error from placing the files does
        // not undo them.
        outcome = *std::move(merged);
        // Under the lock, so that no reader meets a row whose file is not in place yet.
        if (auto placed = place_files(outcome.placements); !placed) {
            spdlog::error("import: rows stored but a template file was not placed: {}",
                          placed.error().message);
            return std::unexpected(placed.error());
        }
    }
    for (const auto& [name, expansion] : outcome.alias_writes)
        if (auto put = put_alias_entry(name, expansion); !put)
            spdlog::warn("import: alias {} not stored: {}", name, put.error().message);
    return outcome.stats;
}

TransferResult<PackagePreview> inspect_package(SharedDb& shared, std::string_view bytes,
                                               const TransferUser& user, const GbkDecoder& gbk) {
    // The null staging path is what sets the preview apart here: it has no folder to unpack
    // templates into.
    auto package = unpack_package(bytes, gbk, nullptr);
    if (!package) return std::unexpected(package.error());
    const ConfigXmlContent content = read_config_xml(package->config_xml.value_or(""));
    const AliasMap aliases = read_alias_list(package->alias_list);
    MergeInput input{content, aliases, package->templates, false, user, true};
    auto db = lock_db(shared);
    auto merged = merge_in_transaction(*db, input, false);
    if (!merged) return std::unexpected(merged.error());
    PackagePreview preview;
    // The summary counts what the package contains, whether or not it matches existing rows; what
    // clashes with them comes from the merge as conflicts.
    preview.summary.datasources = static_cast<std::int64_t>(content.datasources.size());
    preview.summary.datasets = static_cast<std::int64_t>(content.datasets.size());
    preview.summary.templates = static_cast<std::int64_t>(package->templates.size());
    preview.summary.aliases = static_cast<std::int64_t>(aliases.size());
    preview.conflicts = std::move(merged->conflicts);
    return preview;
}

}  // namespace tbn::engine
