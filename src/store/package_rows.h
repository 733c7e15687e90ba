// The whole-table reads and writes of configuration export and import: the data sources, datasets
// and template files a user may use or change, and the rows a merge writes. Stateless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/datasets.h"
#include "store/db.h"

namespace tbn::store {

// Whose rows: a superuser's are all rows; another user may use their own and the shared ones
// (owner 0) and change their own.
struct PackageUser {
    std::int64_t id = 0;
    bool is_superuser = false;
};

// One `datasource_configs` row as a package carries it (the password as stored).
struct PackageDataSource {
    std::int64_t id = 0;
    std::string name, db_type, host;
    std::int64_t port = 0;
    std::string user, password, database, file_path, description;
};

// One `datasets` row as a package carries it.
struct PackageDataset {
    std::int64_t data_source_id = 0;
    std::string name, query_sql, return_type, description, params_json;
};

struct ExportedDataset {
    std::int64_t id = 0;
    PackageDataset row;
};

struct PackageTemplateFile {
    std::int64_t id = 0;
    std::string file_name, file_path;
};

// Rows the user may use, ascending id. One odd row never fails the read: a NULL text reads as
// the empty text, a port or data-source id that is not a whole number as 0, a NULL parameter
// list as "[]".
Result<std::vector<PackageDataSource>> read_package_data_sources(Db& db, const PackageUser& user);
Result<std::vector<ExportedDataset>> read_package_datasets(Db& db, const PackageUser& user);
Result<std::vector<PackageTemplateFile>> read_package_template_files(Db& db,
                                                                     const PackageUser& user);

using NamedIds = std::vector<std::pair<std::string, std::int64_t>>;
// Name (for templates the file name) to id of the rows the user may change, ascending id.
Result<NamedIds> changeable_data_source_names(Db& db, const PackageUser& user);
Result<NamedIds> changeable_dataset_names(Db& db, const PackageUser& user);
Result<NamedIds> changeable_template_file_names(Db& db, const PackageUser& user);
// Name to id of the shared rows (owner 0) a user who is not a superuser may use but not change;
// none for a superuser.
Result<NamedIds> shared_data_source_names(Db& db, const PackageUser& user);
Result<NamedIds> shared_dataset_names(Db& db, const PackageUser& user);
// Name to id of the datasets the user owns, a superuser too, ascending id.
Result<NamedIds> owned_dataset_names(Db& db, const PackageUser& user);

using IdPairs = std::vector<std::pair<std::int64_t, std::int64_t>>;
// Id to data-source id of the datasets the user may use, ascending id.
Result<IdPairs> usable_dataset_sources(Db& db, const PackageUser& user);

Result<bool> may_use_data_source(Db& db, const PackageUser& user, std::int64_t id);
// True when a template row other than `except_id` keeps its file at `path`.
Result<bool> template_file_in_use(Db& db, std::string_view path, std::int64_t except_id);

// `source.id` is passed over; the new row's id.
Result<std::int64_t> insert_package_data_source(Db& db, const PackageDataSource& source,
                                                std::int64_t owner_id);
// The row `source.id`; without a password the stored one stays.
Result<> update_package_data_source(Db& db, const PackageDataSource& source, bool with_password);

// New datasets go in through `insert_dataset`.
Result<> update_package_dataset(Db& db, std::int64_t id, const NewDataset& dataset);

// A template of the file, named `name`, with no group or datasets.
Result<> insert_package_template(Db& db, std::string_view name, std::string_view file_name,
                                 std::string_view file_path, std::string_view markers_json,
                                 std::int64_t owner_id);
Result<> update_package_template_file(Db& db, std::int64_t id, std::string_view file_path,
                                      std::string_view markers_json);

}  // namespace tbn::store
