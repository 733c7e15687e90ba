// The `report_run_logs` table: one row per finished run, successful or failed, and the list.
// Stateless.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "store/db.h"
#include "store/rows.h"

namespace tbn::store {

// `note` goes to `error_message`: what a successful run warned of, or empty.
Result<> log_run_success(Db& db, std::int64_t template_id, std::string_view template_name,
                         std::string_view param_text, std::string_view output_file,
                         std::int64_t owner_id, std::string_view note);
Result<> log_run_failure(Db& db, std::int64_t template_id, std::string_view template_name,
                         std::string_view detail, std::int64_t owner_id);

// Whether a run of `owner_id` wrote the output at `output_file`.
Result<bool> run_wrote_output(Db& db, std::int64_t owner_id, std::string_view output_file);
// The newest hundred rows (every user's when `all`), each with its columns as stored.
Result<std::vector<StoredRow>> list_run_logs(Db& db, bool all, std::int64_t owner_id);

}  // namespace tbn::store
