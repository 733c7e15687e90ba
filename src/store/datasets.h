// The `datasets` table as report runs and previews read it: one record per row, found by name or
// id within the runner's scope, a dataset's query with its data-source kind, the app's list, and
// the record writes. Stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/db.h"
#include "store/record_update.h"
#include "store/run_records.h"

namespace tbn::store {

// A dataset's name or its id.
using DatasetKey = std::variant<std::string, std::int64_t>;

// The one dataset of the key the scope allows, the scope owner's before the shared ones, then
// the lowest id; none when there is none. A row that does not read as a dataset fails.
Result<std::optional<DatasetRecord>> find_scoped_dataset(Db& db, const DatasetKey& key,
                                                         const DatasetScope& scope);

// A dataset's query with the kind of its data source, as the parameter list, the resolved SQL
// and the preview read it.
struct DatasetQuery {
    std::int64_t id = 0;
    std::string query_sql;
    std::string return_type;  // "multi_row" when NULL
    std::int64_t data_source_id = 0;
    std::string db_type;  // empty when the data source is gone
    std::string name;
};
// None when there is no such dataset; a query that cannot be read fails.
Result<std::optional<DatasetQuery>> find_dataset_query(Db& db, std::int64_t id);

// One dataset as the app lists it: the description "" when NULL, the data source's name "" without
// one.
struct AppDatasetItem {
    std::int64_t id = 0;
    std::string name;
    std::int64_t data_source_id = 0;
    std::string query_sql, description, data_source_name;
};
// Every dataset in id order; a row whose id, name, data source or query is of another kind
// fails the list.
Result<std::vector<AppDatasetItem>> list_app_datasets(Db& db);

// The data source, name, query, return type, parameter list and description of a new dataset.
struct NewDataset {
    std::int64_t data_source_id = 0;
    std::string name, query_sql, return_type = "multi_row", params_json = "[]", description;
};
// The new row's id; owner 0 is a shared dataset.
Result<std::int64_t> insert_dataset(Db& db, const NewDataset& dataset, std::int64_t owner_id);
Result<> update_dataset(Db& db, std::int64_t id, UpdateStatement changes);
// Whether `name` would name a second dataset where a marker looks it up: a row other than
// `renamed_id` of that name that `caller_id` owns, that is shared (owner 0) or that the renamed
// row's owner owns. A rename that keeps the row's own name meets nothing, so rows that already
// share a name stay editable. Creations pass `renamed_id` 0.
Result<bool> dataset_name_taken(Db& db, std::string_view name, std::int64_t caller_id,
                                std::int64_t renamed_id);
// Rows of `app_reports` naming the dataset.
Result<std::int64_t> count_dataset_app_reports(Db& db, std::int64_t dataset_id);
// The dataset's parameter rows and then the dataset, both or neither.
Result<> delete_dataset(Db& db, std::int64_t id);

}  // namespace tbn::store
