// The `dataset_params` table: the parameter rows that describe a dataset's inputs to the app,
// read in their sort order, their stored defaults, and replaced as a whole. Stateless; every
// function needs the configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "store/db.h"

namespace tbn::store {

struct DatasetParamRow {
    std::string param_key, param_type = "text", display_name, default_value, options;
    bool required = true;
    std::string placeholder;
    std::int64_t sort_order = 0;
};

// A stored row with its ids; NULL defaults, options and placeholders read as "", a NULL sort
// order as 0.
struct StoredDatasetParam {
    std::int64_t id = 0, dataset_id = 0;
    DatasetParamRow fields;
};
// The dataset's rows by sort order; a row whose ids, key, type, display name or required flag is
// not of its kind fails the list.
Result<std::vector<StoredDatasetParam>> list_dataset_params(Db& db, std::int64_t dataset_id);

// Key and default of each row whose default is not empty, in the table's order.
Result<std::vector<std::pair<std::string, std::string>>> dataset_param_defaults(
    Db& db, std::int64_t dataset_id);

// Every row of the dataset replaced by `rows`, all or nothing.
Result<> replace_dataset_params(Db& db, std::int64_t dataset_id,
                                const std::vector<DatasetParamRow>& rows);

}  // namespace tbn::store
