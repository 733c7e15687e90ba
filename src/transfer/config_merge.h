// The merge of an unpacked package into this server: data sources and datasets by name (paired
// one to one with rows, `name_pairing.h`), template files by file name, aliases by alias name;
// unmatched items are created, matched ones updated with the overwrite flag and skipped without
// it, and a dataset whose data source cannot be told is skipped. Stateless; any thread. It runs
// inside the open transaction given (on the import's own connection or the shared one under its
// lock), so a failure changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "store/data_dirs.h"
#include "store/db.h"
#include "store/package_rows.h"
#include "transfer/config_xml.h"
#include "util/error.h"

namespace tbn::transfer {

// Whose rows an export reads and an import may change.
using TransferUser = store::PackageUser;

struct ImportStats {
    std::int64_t datasources = 0, datasets = 0, templates = 0, aliases = 0, skipped = 0;
};

// A template file of the package: its name and, for an import, the copy staged for renaming.
struct PackageTemplate {
    std::string file_name;
    std::filesystem::path staged;
    std::string markers_json = "[]";
};

struct MergeInput {
    const ConfigXmlContent& content;
    const engine::AliasMap& aliases;
    const std::vector<PackageTemplate>& templates;
    bool overwrite = false;
    TransferUser user;
    // Decides and counts only: no destination is chosen for a template file.
    bool dry_run = false;
    const DataDirs& dirs;  // the templates folder and the alias store
};

// The names of package items that met an item of this server, per kind, in package order.
struct MergeConflicts {
    std::vector<std::string> datasources, datasets, templates, aliases;
};

struct FilePlacement {
    std::filesystem::path staged, destination;
    // For a row whose file was at its plain name: after the commit the new file takes that
    // name again (`row_id` repointed first, then the rename), so re-imports keep the names.
    std::filesystem::path home;
    std::int64_t row_id = 0;
    std::string markers_json;
};

struct MergeOutcome {
    ImportStats stats;
    MergeConflicts conflicts;
    // Done by the caller: files renamed into place before the commit, aliases stored after it.
    std::vector<FilePlacement> placements;
    // The files of updated rows before the import, removed once the rows point elsewhere.
    std::vector<std::filesystem::path> replaced;
    std::vector<std::pair<std::string, std::string>> alias_writes;
};

Result<MergeOutcome> merge_package(Transaction& transaction, const MergeInput& input);

// The file path a data source overwritten by an import keeps: its current one when the packaged
// path names nothing on this server and the current one does (a package of another machine),
// else the packaged one.
std::string overwritten_file_path(const std::string& packaged, const std::string& current);

// The stored form of a password that travels: a token of this server's key stays, other text is
// enciphered, the empty text stays empty.
Result<std::string> stored_password_form(std::string_view password);

// Every password of rows that leave the server in the stored form above, so that a password
// stored in the clear never travels in the clear.
Result<> encipher_exported_passwords(std::vector<DataSourceConfig>& rows);

}  // namespace tbn::transfer
