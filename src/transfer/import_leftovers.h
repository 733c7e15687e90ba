// What an import or a store write cut short by a crash leaves behind, and its removal at
// start-up: import staging folders (with the files their journal says were placed and that no
// row names) and the temporary files of the JSON stores. Run once, before serving.
#pragma once

#include <string_view>

#include "store/data_dirs.h"
#include "store/db.h"

namespace tbn::transfer {

// The start of an import's staging folder inside the templates folder.
inline constexpr std::string_view kImportStagingPrefix = ".tbn_import_";
// The file in the staging folder listing the files an import placed, one path a line.
inline constexpr std::string_view kPlacedJournal = "placed";

void remove_import_leftovers(store::SharedDb& db, const store::DataDirs& dirs);

}  // namespace tbn::transfer
