// The `app_versions` table: the uploaded companion-app packages, the newest first, and the
// upload's row changes. Stateless; every function needs the configuration-database lock held by
// the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"

namespace tbn::store {

// A NULL changelog or time reads as "", a NULL size as 0, so one bad row never breaks the list.
struct AppVersionRecord {
    std::int64_t id = 0;
    std::int64_t version_code = 0;
    std::string version_name;
    std::string changelog;
    std::string apk_filename;
    std::int64_t file_size = 0;
    std::string created_at;
};

// Every uploaded version, highest code first; a row whose id or code is no integer fails.
Result<std::vector<AppVersionRecord>> list_app_versions(Db& db);
// The version of the highest code; none when there is no row.
Result<std::optional<AppVersionRecord>> load_latest_app_version(Db& db);

struct NewAppVersion {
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
Result<std::int64_t> insert_app_version(Db& db, const NewAppVersion& version);
// Every row but `keep_id`, all read before the caller changes any.
Result<std::vector<StoredPackage>> app_versions_other_than(Db& db, std::int64_t keep_id);
Result<> delete_app_version(Db& db, std::int64_t id);

}  // namespace tbn::store
