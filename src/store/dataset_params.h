// The `dataset_params` table: the parameter rows that describe a dataset's inputs to the app,
// read in their sort order, their stored defaults, and replaced as a whole. Stateless; every
// function needs the configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "store/db.h"
#include "util/json.h"

namespace tbn::store {

struct DatasetParamRow {
    std::string param_key, param_type = "text", display_name, default_value, options;
    bool required = true;
    std::string placeholder;
    std::int64_t sort_order = 0;
};

// The dataset's rows by sort order: id, dataset_id, param_key, param_type, display_name,
// default_value, options, required (boolean), placeholder, sort_order.
Result<Json> list_dataset_param_items(Db& db, std::int64_t dataset_id);

// Key and default of each row whose default is not empty, in the table's order.
Result<std::vector<std::pair<std::string, std::string>>> dataset_param_defaults(
    Db& db, std::int64_t dataset_id);

// Every row of the dataset replaced by `rows`, all or nothing.
Result<> replace_dataset_params(Db& db, std::int64_t dataset_id,
                                const std::vector<DatasetParamRow>& rows);

}  // namespace tbn::store
