// The one way imported records reach this server, whichever format they came in: the merge in one
// transaction on a connection of the import's own (readers are answered meanwhile), staged
// template files linked into place before the commit, aliases stored after it. Stateless; any
// thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "store/db.h"
#include "transfer/config_merge.h"
#include "util/error.h"

namespace tbn::transfer {

struct ImportReport {
    ImportStats stats;
    SharedMeetings shared;
    std::vector<LeftOutDataset> left_out;
    // Why the aliases were not stored after the commit; empty when they were (or none came).
    std::string aliases_failure;
};

// "Import successful", or what the import could not do: the aliases it did not store, the
// datasets it left out.
std::string import_message(const ImportReport& report);

// A failure changes no row and leaves no placed file. `staging` holds the staged template files
// and the journal of placed ones; it may be empty when the records carry no template.
Result<ImportReport> import_records(store::SharedDb& db, const MergeInput& input,
                                    const std::filesystem::path& staging);

// What `import_records` would meet, decided by the same merge, rolled back; writes nothing.
Result<MergeOutcome> rehearse_import(store::SharedDb& db, const MergeInput& input);

}  // namespace tbn::transfer
