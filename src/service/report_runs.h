// Report runs for the page and the app: the template record a run names, one run from its
// context to its run-log row, and the background run on a connection of its own. Thread-safe;
// each run takes the configuration-database lock itself, never while the queries and the fill
// run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string_view>

#include "engine/report_generator.h"
#include "service/query_deadline.h"
#include "store/data_dirs.h"
#include "store/db.h"
#include "store/users.h"
#include "util/error.h"

namespace tbn::service {

// Not found, "Template not found", for a missing or unreadable row.
Result<engine::TemplateRecord> load_template_record(store::Db& db, std::int64_t id);

// The record of a run the user starts from the browser: not found, "Template not found", for a
// missing one; forbidden, "You are not allowed to use this template", unless the user owns it
// (`owns_template`).
Result<engine::TemplateRecord> runnable_template(store::SharedDb& shared,
                                                 const store::AuthUser& user, std::int64_t id);
// The record of a report the app asks for: not found with `not_found` for a missing one;
// forbidden, "Insufficient permissions", unless the grants of the user's role name it.
Result<engine::TemplateRecord> granted_report(store::SharedDb& shared, const store::AuthUser& user,
                                              std::int64_t id, std::string_view not_found);

struct ReportRunRequest {
    engine::TemplateRecord record;
    engine::ParamValues params = engine::ParamValues::object();
    engine::RunUser user;
    // A failed run that wrote no output also gets its "failed" row, owned by the user.
    bool log_failure = false;
    // A synchronous run's client: once it leaves, the statements stop, the run fails and its
    // "failed" row says so. None for a background run, which goes on.
    std::stop_token client_left;
};

// A place among the running report runs (`running_runs`) for the caller: while only the server's
// places are all taken it waits for one up to the `run_timeout` setting (then timed out, with the
// run's time-out text) or until the client leaves; refused, naming the limit, when the caller's
// own share is taken.
Result<RunningLimit::Slot> take_run_slot(store::SharedDb& db, std::int64_t caller,
                                         std::stop_token client_left = {});

// The datasets loaded under the lock, the fill and the external queries without it, then the
// success row under it again; the output goes to the reports folder of `dirs`. Refused for what
// the caller can mend, else a failure: the engine's detail, or "Database error: {}" when a row
// cannot be stored. Past the `run_timeout` setting its statements are stopped and it times out.
Result<engine::ReportRunResult> run_report(store::SharedDb& db, const store::DataDirs& dirs,
                                           const ReportRunRequest& request);

// The same on a connection of its own to the configuration database at `config_db`, for a run
// that outlives its request, holding a place among the running ones (`take_run_slot`); a
// connection that cannot be opened is "Database error: {}".
Result<engine::ReportRunResult> run_report_alone(const std::filesystem::path& config_db,
                                                 const store::DataDirs& dirs,
                                                 const ReportRunRequest& request);

}  // namespace tbn::service
