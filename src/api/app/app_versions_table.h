// The statements of the `app_versions` table. Stateless; every function needs the
// configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/responses.h"
#include "store/db.h"

namespace tbn::api {

// Every uploaded version, highest code first, as the app's version objects; a NULL size reads
// as 0 and a NULL time as "", so one bad row never breaks the list.
Result<Json> query_app_version_list(Db& db);

struct AppVersionRow {
    std::int64_t version_code = 1;
    std::string version_name;
    std::string changelog;
    std::string apk_filename;
    std::int64_t file_size = 0;
};

struct StoredPackage {
    std::int64_t id = 0;
    std::string apk_filename;
};

// Adds the row; answers its id.
Result<std::int64_t> insert_app_version(Db& db, const AppVersionRow& row);
// Every row but `keep_id`, all read before the caller changes any.
Result<std::vector<StoredPackage>> app_versions_other_than(Db& db, std::int64_t keep_id);
Result<> delete_app_version(Db& db, std::int64_t id);

}  // namespace tbn::api
