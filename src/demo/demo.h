// Demo content at start-up: switching content a Chinese edition seeded to this edition, seeding
// the demo files and rows, and keeping the demo data source on the current data directory.
// Start-up only.
#pragma once

#include "store/data_dirs.h"
#include "store/db.h"
#include "util/error.h"

namespace tbn::demo {

// true when content of the other edition was switched. Files are replaced first; the row changes
// run in one transaction, so a failed switch is tried again at the next start.
Result<bool> relocalize_demo_content(store::Db& db, const store::DataDirs& dirs);
// true when content was added. Files are written first; the rows and `demo_seeded` go in one
// transaction, so a failed seeding leaves no rows and the next start seeds completely.
Result<bool> seed_demo_content(store::Db& db, const store::DataDirs& dirs, bool force);
// true when the demo data source pointed at the demo database of another data directory and now
// points at this one's.
Result<bool> follow_demo_data_dir(store::Db& db, const store::DataDirs& dirs);

}  // namespace tbn::demo
