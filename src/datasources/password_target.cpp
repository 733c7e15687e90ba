/*
 * Two file kinds pass at once; otherwise host and port are compared as stored, with no defaults
 * filled in first.
 */
#include "datasources/password_target.h"

#include "datasources/data_source.h"

namespace tbn {

bool password_may_stay(const store::DataSourceTarget& before,
                       const store::DataSourceTarget& after) {
    if (is_file_kind(before.db_type) && is_file_kind(after.db_type)) return true;
    return same_connector_kind(before.db_type, after.db_type) && before.host == after.host &&
           before.port == after.port;
}

}  // namespace tbn
