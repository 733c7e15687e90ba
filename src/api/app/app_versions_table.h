// The statements of the `app_versions` table. Stateless; every function needs the
// configuration-database lock held by the caller.
#pragma once

#include "api/responses.h"
#include "store/db.h"

namespace tbn::api {

// Every uploaded version, highest code first, as the app's version objects; a NULL size reads
// as 0 and a NULL time as "", so one bad row never breaks the list.
Result<Json> query_app_version_list(Db& db);

}  // namespace tbn::api
