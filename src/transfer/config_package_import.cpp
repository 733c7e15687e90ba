#include <spdlog/spdlog.h>

#include "auth/random_text.h"
#include "engine/report_files.h"
#include "engine/report_generator.h"
#include "store/package_rows.h"
#include "transfer/config_package.h"
#include "transfer/import_leftovers.h"
#include "transfer/transfer_limits.h"
#include "util/json_text.h"

namespace tbn::transfer {
namespace {

// The staging folder inside the templates folder, so that staged files rename into place on
// the same file system. Removed with everything left in it.
class StagingFolder {
  public:
    explicit StagingFolder(const DataDirs& dirs)
        : path_(dirs.templates / (std::string(kImportStagingPrefix) + random_text(8))) {}
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    ~StagingFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    Result<> create() const {
        std::error_code ec;
        std::filesystem::create_directories(path_, ec);
        if (ec) return io_failure(ec.message());
        return {};
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Every template must scan as an upload's does; its markers are those of the new file.
Result<> scan_staged_markers(std::vector<PackageTemplate>& templates) {
    for (auto& file : templates) {
        auto markers = engine::scan_template_markers(file.staged);
        if (!markers)
            return fail(ErrorKind::Refused, file.file_name + ": " + markers.error().message);
        file.markers_json = json_dump(markers_to_json(*markers));
    }
    return {};
}

// The package's text entries read within the limits, so that the merge's cost is bounded.
struct CheckedContent {
    ConfigXmlContent content;
    engine::AliasMap aliases;
};

Result<CheckedContent> read_checked_content(const UnpackedPackage& package) {
    CheckedContent checked;
    const std::string_view xml = package.config_xml ? *package.config_xml : std::string_view();
    for (const char* block : {"DataSource", "DataSet", "Param"})
        if (auto counted = check_record_count(xml_blocks(xml, block).size()); !counted)
            return std::unexpected(counted.error());
    if (auto counted = check_record_count(package.templates.size()); !counted)
        return std::unexpected(counted.error());
    checked.content = read_config_xml(xml);
    for (const auto& record : checked.content.datasources)
        if (auto fits = check_record_lengths(record, "Data source"); !fits)
            return std::unexpected(fits.error());
    for (const auto& record : checked.content.datasets)
        if (auto fits = check_record_lengths(record, "Dataset"); !fits)
            return std::unexpected(fits.error());
    checked.aliases = read_alias_list(package.alias_list);
    if (auto counted = check_record_count(checked.aliases.size()); !counted)
        return std::unexpected(counted.error());
    for (const auto& [name, target] : checked.aliases.items())
        if (auto fits = check_alias_lengths(name, target); !fits)
            return std::unexpected(fits.error());
    return checked;
}

// The placed and the replaced files are written down first, so that a restart after a crash
// on either side of the commit removes those that no row names then.
Result<> place_files(const std::filesystem::path& staging, const MergeOutcome& outcome) {
    const auto& placements = outcome.placements;
    std::string journal;
    for (const auto& placement : placements) journal += placement.destination.string() + "\n";
    for (const auto& old : outcome.replaced) journal += old.string() + "\n";
    if (auto written = engine::write_new_file(staging / kPlacedJournal, journal); !written)
        return io_failure(written.error().message);
    for (const auto& placement : placements) {
        std::error_code ec;
        std::filesystem::rename(placement.staged, placement.destination, ec);
        if (ec) return io_failure(ec.message());
    }
    return {};
}

// The row names its old file's place first, which holds a whole file throughout; the rename then
// swaps the new content in at once.
void return_home(Db& db, const std::vector<FilePlacement>& placements) {
    for (const auto& placement : placements) {
        if (placement.home.empty()) continue;
        auto moved = store::update_package_template_file(
            db, placement.row_id, placement.home.string(), placement.markers_json);
        std::error_code ec;
        if (moved) std::filesystem::rename(placement.destination, placement.home, ec);
        const bool renamed = moved && !ec;
        if (moved && !renamed) std::filesystem::remove(placement.destination, ec);
        if (!renamed)
            spdlog::warn("import: the new file of {} was not moved to its name",
                         placement.home.string());
    }
}

void remove_files(const std::vector<FilePlacement>& placements) {
    std::error_code ec;
    for (const auto& placement : placements) std::filesystem::remove(placement.destination, ec);
}

// Runs the merge in a transaction; committed only when asked to and the merge succeeded.
Result<MergeOutcome> merge_in_transaction(Db& db, const MergeInput& input, bool commit) {
    Transaction transaction(db);
    if (auto begun = transaction.begun(); !begun) return database_failure(begun.error());
    auto outcome = merge_package(transaction, input);
    if (!outcome || !commit) return outcome;
    if (auto committed = transaction.commit(); !committed)
        return database_failure(committed.error());
    return outcome;
}

}  // namespace

Result<ImportStats> import_package(SharedDb& shared, std::string_view bytes, bool overwrite,
                                   const TransferUser& user, const GbkDecoder& gbk,
                                   const DataDirs& dirs) {
    StagingFolder staging(dirs);
    if (auto created = staging.create(); !created) return std::unexpected(created.error());
    auto package = unpack_package(bytes, gbk, &staging.path());
    if (!package) return std::unexpected(package.error());
    auto checked = read_checked_content(*package);
    if (!checked) return std::unexpected(checked.error());
    if (auto scanned = scan_staged_markers(package->templates); !scanned)
        return std::unexpected(scanned.error());
    MergeInput input{
        checked->content, checked->aliases, package->templates, overwrite, user, false, dirs};

    MergeOutcome outcome;
    {
        // Readers go on through the shared connection while this one writes.
        auto db = OwnConnection::open(shared);
        if (!db) return database_failure(db.error());
        Transaction transaction(*db, true);
        if (auto begun = transaction.begun(); !begun) return database_failure(begun.error());
        auto merged = merge_package(transaction, input);
        if (!merged) return std::unexpected(merged.error());
        outcome = *std::move(merged);
        // Files first: a committed row always names a file in place.
        auto placed = place_files(staging.path(), outcome);
        if (placed) {
            if (auto committed = transaction.commit(); !committed)
                placed = database_failure(committed.error());
        }
        if (!placed) {
            remove_files(outcome.placements);
            return std::unexpected(placed.error());
        }
        return_home(*db, outcome.placements);
        for (const auto& old : outcome.replaced) {
            std::error_code ec;
            // A file whose use cannot be read stays: a leftover, never a row's file lost.
            auto in_use = store::template_file_in_use(*db, old.string(), 0);
            if (in_use && !*in_use) std::filesystem::remove(old, ec);
        }
    }
    if (auto put = engine::put_alias_entries(dirs, outcome.alias_writes); !put)
        spdlog::warn("import: aliases not stored: {}", put.error().message);
    return outcome.stats;
}

Result<PackagePreview> inspect_package(SharedDb& shared, std::string_view bytes,
                                       const TransferUser& user, const GbkDecoder& gbk,
                                       const DataDirs& dirs) {
    auto package = unpack_package(bytes, gbk, nullptr);
    if (!package) return std::unexpected(package.error());
    auto checked = read_checked_content(*package);
    if (!checked) return std::unexpected(checked.error());
    const ConfigXmlContent& content = checked->content;
    const engine::AliasMap& aliases = checked->aliases;
    MergeInput input{content, aliases, package->templates, false, user, true, dirs};
    auto db = OwnConnection::open(shared);
    if (!db) return database_failure(db.error());
    auto merged = merge_in_transaction(*db, input, false);
    if (!merged) return std::unexpected(merged.error());
    PackagePreview preview;
    preview.summary.datasources = static_cast<std::int64_t>(content.datasources.size());
    preview.summary.datasets = static_cast<std::int64_t>(content.datasets.size());
    preview.summary.templates = static_cast<std::int64_t>(package->templates.size());
    preview.summary.aliases = static_cast<std::int64_t>(aliases.size());
    preview.conflicts = std::move(merged->conflicts);
    return preview;
}

}  // namespace tbn::transfer
