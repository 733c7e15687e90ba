// A dataset's query as the parameter list, the resolved SQL and the preview read it. Stateless;
// the reader on a `Db` needs the configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <string>

#include "store/datasets.h"
#include "store/db.h"
#include "store/users.h"
#include "util/error.h"
#include "util/json.h"

namespace tbn::service {

using DatasetQuery = store::DatasetQuery;

// Not found, "Dataset not found", when there is no such dataset, its query cannot be read, or
// the user may not use it.
Result<DatasetQuery> read_dataset_query(store::Db& db, const store::AuthUser& user,
                                        std::int64_t id);
// The same, the lock taken for the read.
Result<DatasetQuery> read_dataset_query(store::SharedDb& shared, const store::AuthUser& user,
                                        std::int64_t id);

// The dataset's SQL as it would run with `params`, in its data source's dialect.
std::string resolved_dataset_sql(const DatasetQuery& dataset, const Json& params);

}  // namespace tbn::service
