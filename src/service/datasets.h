// The administration of datasets and their parameter rows, for the browser's and the app's
// routes alike: who may read, change or delete one, the data source it may be bound to, the name
// no second dataset of its scope may take, and the templates and app reports that block a
// delete. Stateless; every service takes the configuration-database lock itself and reads
// template files without it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "service/record_use.h"
#include "store/dataset_params.h"
#include "store/datasets.h"
#include "store/db.h"
#include "store/users.h"
#include "util/error.h"
#include "util/sql_arg.h"

namespace tbn::service {

// Every record as the app lists it.
Result<std::vector<store::AppDatasetItem>> app_datasets(store::SharedDb& shared);
// Not found, "Dataset not found", unless the user may use the record.
Result<store::StoredRow> read_dataset(store::SharedDb& shared, const store::AuthUser& user,
                                      std::int64_t id);

// Refused, "Data source not found", unless the data source is one the user may use; refused,
// "Dataset '{name}' already exists", when the name would name a second dataset of the user's
// (`store::dataset_name_taken`; the empty name never does). The record as stored.
Result<StoredRecord> create_dataset(store::SharedDb& shared, const store::AuthUser& user,
                                    const store::NewDataset& dataset, NewOwner owner);

// The columns a change writes, each as its route read it. The data source and a name that is
// text are checked as on creation.
struct DatasetChanges {
    std::optional<std::int64_t> data_source_id;
    std::optional<SqlArg> name, query_sql, return_type, params_json, description;
};
// For a user who may change the record (else not found); the record after the change.
Result<store::StoredRow> update_dataset(store::SharedDb& shared, const store::AuthUser& user,
                                        std::int64_t id, const DatasetChanges& changes);

// For a user who may change the record (else not found); refused, "This dataset is referenced
// by {} reports and cannot be deleted", while templates list it or their markers use it
// (`count_templates_using`) or app reports name it. Its parameter rows go with it.
Result<> delete_dataset(store::SharedDb& shared, const store::AuthUser& user, std::int64_t id);

// The parameter rows of the dataset in their sort order, and their replacement as a whole.
Result<std::vector<store::StoredDatasetParam>> dataset_param_rows(store::SharedDb& shared,
                                                                  std::int64_t id);
Result<> replace_dataset_param_rows(store::SharedDb& shared, std::int64_t id,
                                    const std::vector<store::DatasetParamRow>& rows);

}  // namespace tbn::service
