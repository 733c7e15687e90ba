/*
 * Turns package bytes into records and hands them to the shared import code, either to change rows
 * or to rehearse the change. Both paths unpack the package and check its limits through
 * `read_checked_records`. An import also stages the template files in a folder of its own and
 * scans them before any row is touched, while a preview creates no folder and runs no scan. The
 * first failure in any step is returned at once, and the staging folder goes away with the scope
 * that owns it.
 */
#include "auth/random_text.h"
#include "engine/report_generator.h"
#include "transfer/config_import.h"
#include "transfer/config_package.h"
#include "transfer/import_leftovers.h"
#include "transfer/template_files.h"
#include "transfer/transfer_limits.h"
#include "util/json_text.h"

namespace tbn::transfer {
namespace {

// The staging folder inside the templates folder, so that staged files rename into place on
// the same file system. Removed with everything left in it.
class StagingFolder {
  public:
    // Only chooses the path; nothing exists on disk until `create` is called. The random suffix
    // keeps imports running at the same time out of each other's folders.
    explicit StagingFolder(const store::DataDirs& dirs)
        : path_(dirs.templates / (std::string(kImportStagingPrefix) + random_text(8))) {}
    // A copy would name the same folder, and whichever was destroyed first would delete the
    // other's files.
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    ~StagingFolder() {
        std::error_code ec;
        // The `error_code` overload reports a failed removal without throwing a filesystem error
        // from the destructor, and the result is ignored. Files already renamed out of the folder
        // are not affected.
        std::filesystem::remove_all(path_, ec);
    }
    Result<> create() const {
        std::error_code ec;
        // Missing parents are created too, so an import works even when the templates folder does
        // not exist yet.
        std::filesystem::create_directories(path_, ec);
        if (ec) return io_failure(ec.message());
        return {};
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Every template must scan and have whole entries as an upload's must; its markers are those of
// the new file.
Result<> scan_staged_markers(std::vector<PackageTemplate>& templates) {
    for (auto& file : templates) {
        auto markers = engine::scan_template_markers(file.staged);
        if (!markers)
            return fail(ErrorKind::Refused, file.file_name + ": " + markers.error().message);
        // The kind to check against comes from the packaged file name, not from the staged path.
        if (auto whole = check_package_entries(template_kind_of(file.file_name), file.staged);
            !whole)
            return fail(ErrorKind::Refused, file.file_name + ": " + whole.error().message);
        file.markers_json = json_dump(markers_to_json(*markers));
    }
    return {};
}

// The package's entries read into records within the limits, so that the merge's cost is
// bounded. The templates are moved out of the package.
Result<ImportRecords> read_checked_records(UnpackedPackage& package) {
    ImportRecords records;
    // A package without `config.xml` is read as empty text instead of being refused here. The view
    // points into `package`, which has to outlive it.
    const std::string_view xml = package.config_xml ? *package.config_xml : std::string_view();
    // Blocks are counted in the raw text, before `read_config_xml` builds a row for each. The
    // limit applies to each kind separately, not to their sum.
    for (const char* block : {"DataSource", "DataSet", "Param"})
        if (auto counted = check_record_count(xml_blocks(xml, block).size()); !counted)
            return std::unexpected(counted.error());
    if (auto counted = check_record_count(package.templates.size()); !counted)
        return std::unexpected(counted.error());
    ConfigXmlContent content = read_config_xml(xml);
    records.sources = std::move(content.datasources);
    records.datasets = std::move(content.datasets);
    const engine::AliasMap aliases = read_alias_list(package.alias_list);
    if (auto counted = check_record_count(aliases.size()); !counted)
        return std::unexpected(counted.error());
    // A target that is not a string becomes empty text; the alias keeps its record, so records and
    // map entries stay equal in number.
    for (const auto& [name, target] : aliases.items())
        records.aliases.push_back({name, target.is_string() ? target.get<std::string>() : ""});
    if (auto fits = check_record_lengths(records, kPackageFieldNames); !fits)
        return std::unexpected(fits.error());
    records.templates = std::move(package.templates);
    return records;
}

}  // namespace

Result<ImportReport> import_package(store::SharedDb& shared, std::string_view bytes, bool overwrite,
                                    const TransferUser& user, const GbkDecoder& gbk,
                                    const store::DataDirs& dirs) {
    // Declared first, hence destroyed last: the staged files stay available until `import_records`
    // has returned, and every early return below removes them.
    StagingFolder staging(dirs);
    if (auto created = staging.create(); !created) return std::unexpected(created.error());
    auto package = unpack_package(bytes, gbk, &staging.path());
    if (!package) return std::unexpected(package.error());
    // The limits come before the marker scan, so an oversized package is refused without opening
    // its templates one by one.
    auto records = read_checked_records(*package);
    if (!records) return std::unexpected(records.error());
    if (auto scanned = scan_staged_markers(records->templates); !scanned)
        return std::unexpected(scanned.error());
    MergeRules rules = kPackageRules;
    rules.overwrite = overwrite;
    // The input holds references to `records` and `dirs`, so both must live until this call
    // returns.
    return import_records(
        shared, {.records = *records, .rules = rules, .user = user, .dry_run = false, .dirs = dirs},
        staging.path());
}

Result<PackagePreview> inspect_package(store::SharedDb& shared, std::string_view bytes,
                                       const TransferUser& user, const GbkDecoder& gbk,
                                       const store::DataDirs& dirs) {
    // With no staging folder and no marker scan, a template whose markers cannot be scanned is
    // refused by an import but not reported here.
    auto package = unpack_package(bytes, gbk, nullptr);
    if (!package) return std::unexpected(package.error());
    auto records = read_checked_records(*package);
    if (!records) return std::unexpected(records.error());
    auto merged = rehearse_import(
        shared,
        {.records = *records, .rules = kPackageRules, .user = user, .dry_run = true, .dirs = dirs});
    if (!merged) return std::unexpected(merged.error());
    PackagePreview preview;
    // The summary counts what the package holds, not what would be written. With 5 datasets, 2 of
    // them met and 1 left out, it says 5, while the conflicts list 2 names and `left_out` has 1
    // entry.
    preview.summary.datasources = static_cast<std::int64_t>(records->sources.size());
    preview.summary.datasets = static_cast<std::int64_t>(records->datasets.size());
    preview.summary.templates = static_cast<std::int64_t>(records->templates.size());
    preview.summary.aliases = static_cast<std::int64_t>(records->aliases.size());
    preview.conflicts = std::move(merged->conflicts);
    preview.left_out = std::move(merged->left_out);
    return preview;
}

}  // namespace tbn::transfer
