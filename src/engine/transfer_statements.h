// The configuration-database statements of configuration export and import: the rows a user may
// read or change, and the writes of the merge. Stateless; every function needs the
// configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.h"
#include "engine/config_xml.h"
#include "engine/transfer_error.h"

namespace tbn::engine {

struct ExportedDataSet {
    std::int64_t id = 0;
    PackageDataSet row;
};

struct TemplateFileRow {
    std::int64_t id = 0;
    std::string file_name, file_path;
};

// Rows the user may use (own and shared; a superuser all), ascending id. Text columns must hold
// text and integer columns integers: anything else, NULL included, is a database error.
Result<std::vector<DataSourceConfig>> read_export_datasources(Db& db, const TransferUser& user);
Result<std::vector<ExportedDataSet>> read_export_datasets(Db& db, const TransferUser& user);
Result<std::vector<TemplateFileRow>> list_template_files(Db& db, const TransferUser& user);

// Name to id of the data sources the user may change (own; a superuser any), later rows winning.
Result<std::vector<std::pair<std::string, std::int64_t>>> changeable_datasource_names(
    Db& db, const TransferUser& user);
bool may_use_datasource(Db& db, const TransferUser& user, std::int64_t id);
// Name (file name) to id of the datasets (templates) the user may change, ascending id.
Result<std::vector<std::pair<std::string, std::int64_t>>> changeable_dataset_names(
    Db& db, const TransferUser& user);
Result<std::vector<std::pair<std::string, std::int64_t>>> changeable_template_file_names(
    Db& db, const TransferUser& user);
// True when a template row other than `except_id` keeps its file at `path`.
bool template_file_in_use(Db& db, std::string_view path, std::int64_t except_id);

// The connection target a stored password belongs to.
struct StoredTarget {
    std::string db_type, host;
    std::int64_t port = 0;
};
Result<StoredTarget> read_stored_target(Db& db, std::int64_t id);

// The data-source columns an import writes; `password` in its stored form.
struct DataSourceFields {
    std::string name, db_type, host;
    std::int64_t port = 0;
    std::string user, password, database, file_path, description;
};
Result<std::int64_t> insert_datasource(Db& db, const DataSourceFields& fields,
                                       std::int64_t owner_id);
// Without a password the stored one stays.
Result<> update_datasource(Db& db, std::int64_t id, const DataSourceFields& fields,
                           bool with_password);

struct DataSetFields {
    std::int64_t datasource_id = 0;
    std::string name, query_sql, return_type, params_json, description;
};
Result<std::int64_t> insert_dataset(Db& db, const DataSetFields& fields, std::int64_t owner_id);
Result<> update_dataset(Db& db, std::int64_t id, const DataSetFields& fields);

Result<> insert_template(Db& db, std::string_view name, std::string_view file_name,
                         std::string_view file_path, std::int64_t owner_id);
Result<> update_template_file(Db& db, std::int64_t id, std::string_view file_path,
                              std::string_view markers_json);

}  // namespace tbn::engine
