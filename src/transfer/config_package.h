// Configuration packages (`config.tbn`): export of the rows a user may use, import with or
// without overwriting, and the preview of what an import would do. Stateless; any thread. The
// export takes the configuration-database lock for its row reads; an import and a preview run
// their transaction on a connection of their own, so readers are answered meanwhile. Packing,
// unpacking and file checks hold no connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.h"
#include "transfer/config_import.h"
#include "transfer/config_merge.h"
#include "transfer/package_entries.h"
#include "util/error.h"

namespace tbn::transfer {

// Each list, when given, keeps only the rows (or aliases) it names.
struct PackageSelection {
    std::optional<std::vector<std::int64_t>> datasource_ids, dataset_ids, template_ids;
    std::optional<std::vector<std::string>> alias_keys;
};

struct PackageExport {
    std::string bytes;
    // The file names of templates left out because their file could not be read, in id order.
    std::vector<std::string> left_out;
};

// The package and what it left out; a template whose file cannot be read is left out and
// logged, the others keep the entry names they would have had with it.
Result<PackageExport> export_package(store::SharedDb& db, const PackageSelection& selection,
                                     const TransferUser& user, const store::DataDirs& dirs);

// Every row change runs in one transaction; template files are staged first and renamed into
// place after the commit; aliases are stored last. A failure changes nothing.
Result<ImportReport> import_package(store::SharedDb& db, std::string_view bytes, bool overwrite,
                                    const TransferUser& user, const GbkDecoder& gbk,
                                    const store::DataDirs& dirs);

struct PackagePreview {
    ImportStats summary;  // `skipped` unused
    MergeConflicts conflicts;
    // What the import would leave out, with or without overwriting alike.
    std::vector<LeftOutDataset> left_out;
};
// What an import without overwriting would meet, decided by the import's own rules; writes
// nothing.
Result<PackagePreview> inspect_package(store::SharedDb& db, std::string_view bytes,
                                       const TransferUser& user, const GbkDecoder& gbk,
                                       const store::DataDirs& dirs);

}  // namespace tbn::transfer
