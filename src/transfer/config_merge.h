// The merge of imported records into this server, whichever format they came in: data sources
// and datasets by name (paired one to one with rows, `name_pairing.h`), template files by file
// name, aliases by alias name; unmatched items are created, matched ones updated with the
// overwrite flag and skipped without it; a dataset whose data source cannot be told, or that
// would give the importer a second dataset of its name, is left out. Stateless; any thread. It runs
// inside the open transaction given (on the import's own connection, `config_import.h`, or the
// shared one under its lock), so a failure changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/data_dirs.h"
#include "store/db.h"
#include "store/package_rows.h"
#include "transfer/config_xml.h"
#include "transfer/import_records.h"
#include "transfer/template_files.h"
#include "util/error.h"

namespace tbn::transfer {

// Whose rows an export reads and an import may change.
using TransferUser = store::PackageUser;

struct ImportStats {
    std::int64_t datasources = 0, datasets = 0, templates = 0, aliases = 0, skipped = 0;
};

// How a format's records meet this server's rows; the defaults are a package's.
struct MergeRules {
    bool overwrite = false;
    // Shared rows (owner 0) the user may use are met by name and left as they are.
    bool meet_shared_rows = false;
    // A row without a name is met by the name `unnamed_row_name` gives it.
    bool name_unnamed_rows = false;
    // A dataset whose data source is found nowhere fails the import instead of being skipped.
    bool refuse_sourceless_datasets = false;
    // An empty password is written too, instead of keeping the stored one.
    bool password_as_given = false;
    // Datasets name their data source by name only: a met row keeps its data source when that
    // bears the name, any other takes the first data source of the name in id order.
    bool sources_by_name_only = false;
};

// A package: met rows are kept unless the importer asks to overwrite them; shared rows are not
// met, unnamed rows keep no name, a dataset without its data source is skipped.
inline constexpr MergeRules kPackageRules{.overwrite = false,
                                          .meet_shared_rows = false,
                                          .name_unnamed_rows = false,
                                          .refuse_sourceless_datasets = false,
                                          .password_as_given = false,
                                          .sources_by_name_only = false};
// The JSON document, a configuration to take as it stands: every met row it may change is
// overwritten, shared rows are met but kept.
inline constexpr MergeRules kDocumentRules{.overwrite = true,
                                           .meet_shared_rows = true,
                                           .name_unnamed_rows = true,
                                           .refuse_sourceless_datasets = true,
                                           .password_as_given = true,
                                           .sources_by_name_only = true};

struct MergeInput {
    const ImportRecords& records;
    MergeRules rules;
    TransferUser user;
    // Decides and counts only: no destination is chosen for a template file.
    bool dry_run = false;
    const store::DataDirs&
        dirs;  // the templates folder, the alias store, the configuration database
    // Told each name a template file is about to be linked to, before the link.
    BeforeLink before_link = {};
};

// The names of package items that met an item of this server, per kind, in package order.
struct MergeConflicts {
    std::vector<std::string> datasources, datasets, templates, aliases;
};

// A dataset record neither written nor met, with the data source it came with: its name was
// already the importer's (a row's or an earlier record's), or its data source could not be told.
struct LeftOutDataset {
    std::string name, datasource;
    std::int64_t datasource_package_id = 0;  // the package's id of its data source; 0: none
};

// "my_orders (My SQLite, package id 2)": enough to tell two left out of one name apart.
std::string left_out_text(const LeftOutDataset& set);

// The names of records that met a shared row, left unchanged.
struct SharedMeetings {
    std::vector<std::string> datasources, datasets;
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
    SharedMeetings shared;
    std::vector<LeftOutDataset> left_out;  // each counted under `skipped`
    // Done by the caller: files renamed into place before the commit, aliases stored after it.
    std::vector<FilePlacement> placements;
    // The files of updated rows before the import, removed once the rows point elsewhere.
    std::vector<std::filesystem::path> replaced;
    std::vector<std::pair<std::string, std::string>> alias_writes;
};

// The one merge of every import.
Result<MergeOutcome> merge_records(store::Transaction& transaction, const MergeInput& input);

// "Unnamed data source 7": what a JSON export writes for a row without a name.
std::string unnamed_row_name(std::string_view kind, std::int64_t id);

// The file path a data source overwritten by an import keeps: its current one when the packaged
// path names nothing on this server and the current one does (a package of another machine),
// else the packaged one.
std::string overwritten_file_path(const std::string& packaged, const std::string& current);

// The stored form of a password that travels: a token of this server's key stays, other text is
// enciphered, the empty text stays empty. A failure is the cipher's own, told as it tells it.
Result<std::string> stored_password_form(std::string_view password);

// Every password of rows that leave the server in the stored form above, so that a password
// stored in the clear never travels in the clear.
Result<> encipher_exported_passwords(std::vector<DataSourceConfig>& rows);

}  // namespace tbn::transfer
