// The dataset data preview: the query runs on an operating-system thread of its own while the
// request waits up to the `preview_timeout` setting or until its client leaves, then it is
// stopped; rows are cut to `max_rows`. And the app's
// trial of a dataset's SQL on its first rows. Thread-safe: each preview owns its thread's
// copies; the channel is all they share. The services take the database lock themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "datasources/data_source.h"
#include "engine/expression_eval.h"
#include "service/query_deadline.h"
#include "store/db.h"
#include "store/users.h"
#include "util/dataframe.h"
#include "util/error.h"

namespace tbn::service {

struct DatasetPreviewRequest {
    std::int64_t dataset_id = 0;
    engine::ParamValues params = engine::ParamValues::object();
    std::optional<std::int64_t> max_rows;  // none: the `preview_max_rows` setting
    std::stop_token client_left;           // the query stops when it is stopped
};

struct DatasetPreview {
    DataFrame frame;  // at most the row limit when it is 1 or more
    std::size_t total_rows = 0;
    std::string return_type;
};

// For a dataset the user may use: not found, the connection's refusals, timed out with the
// time-out text, too large past the result budget (the dataset named, and logged), or refused
// "Query execution failed: {text}".
Result<DatasetPreview> preview_dataset(store::SharedDb& db, const store::AuthUser& user,
                                       const DatasetPreviewRequest& request);

struct SqlTrial {
    DataFrame frame;  // the first rows only
    std::size_t total_rows = 0;
};

// Any dataset's SQL with "{%name%}" filled from `values`, or without them from the stored
// parameter defaults: not found "Dataset not found", refused "Data source not found", the
// connection's refusals (the kind named), too large past the result budget, or refused with the
// query's text. It runs as a data preview does: among the user's previews, stopped at the
// `preview_timeout` setting (timed out) or when its client leaves (refused).
Result<SqlTrial> try_dataset_sql(store::SharedDb& db, const store::AuthUser& user,
                                 std::int64_t dataset_id, std::optional<Json> values,
                                 std::stop_token client_left = {});

}  // namespace tbn::service
