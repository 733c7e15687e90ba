// The statements of the `dataset_params` table: the parameter rows that describe a dataset's
// inputs to the app, read in their sort order and replaced as a whole. Stateless; every
// function needs the configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/responses.h"
#include "store/db.h"

namespace tbn::api {

struct DatasetParamRow {
    std::string param_key, param_type = "text", display_name, default_value, options;
    bool required = true;
    std::string placeholder;
    std::int64_t sort_order = 0;
};

// The dataset's rows by sort order: id, dataset_id, param_key, param_type, display_name,
// default_value, options, required (boolean), placeholder, sort_order.
Result<Json> list_dataset_param_items(Db& db, std::int64_t dataset_id);

// Every row of the dataset replaced by `rows`, all or nothing.
Result<> replace_dataset_params(Db& db, std::int64_t dataset_id,
                                const std::vector<DatasetParamRow>& rows);

}  // namespace tbn::api
