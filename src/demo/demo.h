// Demo content: rewriting existing demo records into the edition language and seeding them.
#pragma once

#include "db.h"
#include "util/error.h"

namespace tbn::demo {

// true when a record was rewritten. REQUIRES: the caller holds the database lock.
Result<bool> relocalize_demo_content(Db& db);
// true when content was added. REQUIRES: the caller holds the database lock.
Result<bool> seed_demo_content(Db& db, bool force);

}  // namespace tbn::demo
