// A dataset's query as the parameter list, the resolved SQL and the preview read it, and the
// parameter values of a request body. Stateless; the reader needs the lock held by the caller.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "api/responses.h"
#include "auth/users.h"
#include "store/db.h"
#include "engine/expression_eval.h"

namespace tbn::api {

struct DatasetQuery {
    std::int64_t id = 0;
    std::string query_sql;
    std::string return_type;  // "multi_row" when NULL
    std::int64_t datasource_id = 0;
    std::string db_type;  // empty when the data source is gone
};

// 404 "Dataset not found" when there is no such dataset, its query cannot be read, or the user
// may not use it.
std::expected<DatasetQuery, ApiError> read_dataset_query(Db& db, const AuthUser& user,
                                                         std::int64_t id);

// The body's `params` when it is an object, in document order; otherwise no values.
engine::ParamValues param_values_from_body(const Json& body);

}  // namespace tbn::api
