#include "store/record_owners.h"

#include <string_view>

namespace tbn::store {

std::optional<std::int64_t> record_owner(Db& db, OwnedRecord kind, std::int64_t id) {
    std::string_view sql;
    switch (kind) {
        case OwnedRecord::DataSource:
            sql = "SELECT COALESCE(owner_id,-1) FROM datasource_configs WHERE id=?1";
            break;
        case OwnedRecord::Dataset:
            sql = "SELECT COALESCE(owner_id,-1) FROM datasets WHERE id=?1";
            break;
        case OwnedRecord::Template:
            sql = "SELECT COALESCE(owner_id,-1) FROM report_templates WHERE id=?1";
            break;
    }
    return db.query_int(sql, {id});
}

}  // namespace tbn::store
