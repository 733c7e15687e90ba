// The dataset data preview: the query runs on an operating-system thread of its own while the
// request waits up to the `preview_timeout` setting; rows are cut to `max_rows`.
// Thread-safe: each preview owns its thread's copies; the channel is all they share.
#pragma once

#include <cstdint>
#include <string>

#include "api/handler.h"
#include "datasources/data_source.h"
#include "util/dataframe.h"

namespace tbn::api {

// The frame, or an error text: the query's own, or the time-out text after `timeout_seconds`
// (at least 1). The thread is never joined: after a time-out it runs on and its result is dropped.
Result<DataFrame> run_query_with_timeout(DataSource source, std::string sql,
                                         std::int64_t timeout_seconds);

// One object per row, member per column name (a repeated name keeps its first place and the
// later column's cell).
Json preview_rows_json(const DataFrame& frame);

// The body's `max_rows` read through its text as a signed integer, else `fallback`.
std::int64_t preview_row_limit(const Json& body, std::int64_t fallback);

std::string query_timeout_text(std::int64_t seconds);

}  // namespace tbn::api
