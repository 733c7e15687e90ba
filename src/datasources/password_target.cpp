#include "datasources/password_target.h"

#include "datasources/data_source.h"
#include "util/ascii_text.h"

namespace tbn {

bool password_may_stay(const store::DataSourceTarget& before,
                       const store::DataSourceTarget& after) {
    if (is_file_kind(before.db_type) && is_file_kind(after.db_type)) return true;
    return to_ascii_lower(before.db_type) == to_ascii_lower(after.db_type) &&
           before.host == after.host && before.port == after.port;
}

}  // namespace tbn
