// The statements of the `datasource_configs` table that the app's data-source administration
// needs: the insertion of a shared record, the connection target an update compares against,
// the count of datasets using a record and its deletion. Stateless; every function needs the
// configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "datasources/data_source.h"
#include "store/db.h"

namespace tbn::api {

struct NewAppDataSource {
    std::string name;
    ConnectionSettings settings;  // the password in its stored form; the file path unused
    std::string description;
};
// Stored with no file path, no extra parameters and owner 0; gives the new id.
Result<std::int64_t> insert_app_datasource(Db& db, const NewAppDataSource& source);

// Where a stored record connects to: kind, host ("" when NULL) and port (0 when NULL).
struct DataSourceTarget {
    std::string db_type, host;
    std::int64_t port = 0;
};
// None when there is no such record.
Result<std::optional<DataSourceTarget>> find_datasource_target(Db& db, std::int64_t id);

Result<std::int64_t> count_datasource_datasets(Db& db, std::int64_t id);
Result<> delete_datasource_row(Db& db, std::int64_t id);

}  // namespace tbn::api
