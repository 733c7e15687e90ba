// The one run service of the report routes: a run of the template a caller names, by the rules of
// the route family that asks, ending in the output, its run-log row and, for an answer, its
// staged preview. Handlers hand it the caller, the id and the values, and shape what it answers.
// Thread-safe; the lock is taken only to read the template and the datasets and to log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "engine/report_generator.h"
#include "preview/report_preview.h"
#include "service/report_runs.h"
#include "store/data_dirs.h"
#include "store/db.h"
#include "store/users.h"
#include "util/error.h"
#include "util/json.h"

namespace tbn::service {

// How a route family may run a template and tells a failure.
struct RunRules {
    // Whose templates: the caller's own (the browser) or those the grants of their role name.
    enum class Access { Owned, Granted };
    Access access = Access::Owned;
    // A failed run that wrote no output also gets its "failed" row, owned by the caller.
    bool log_failure = false;
    // Put before the message of a run's failure that is not a refusal.
    std::string_view failure_prefix;
};

// The browser's run, answered at once; its failures are logged.
inline constexpr RunRules kBrowserRun{
    .access = RunRules::Access::Owned, .log_failure = true, .failure_prefix = ""};
// The browser's background run, whose outcome goes to its task.
inline constexpr RunRules kBackgroundRun{
    .access = RunRules::Access::Owned, .log_failure = false, .failure_prefix = ""};
// The app's run of a granted report.
inline constexpr RunRules kAppRun{.access = RunRules::Access::Granted,
                                  .log_failure = false,
                                  .failure_prefix = "Execution failed: "};

// A run whose template the caller may run, checked and not yet started: a background run
// starts it on its own thread.
struct PreparedRun {
    ReportRunRequest request;
    RunRules rules;
};

// Not found, "Template not found", for a missing template; forbidden, "You are not allowed to
// use this template" (owned) or "Insufficient permissions" (granted), for one the rules keep
// from the caller.
Result<PreparedRun> prepare_report_run(store::SharedDb& db, const store::AuthUser& user,
                                       std::int64_t template_id, Json params,
                                       const RunRules& rules);

// What an answer is shaped from: the run's result, its output's preview, and the name the app
// shows (its app name, else the template's). It holds the run's place among the running ones
// until it is destroyed, once its answer is written.
struct RunAnswer {
    engine::ReportRunResult result;
    preview::StagedPreview preview;
    std::string report_name;
    long long preview_ms = 0;
    std::optional<RunningLimit::Slot> slot;
};

// The run and its preview in a place among the running runs (`take_run_slot`), failures as the
// rules tell them (`run_report`); once `client_left` is stopped the run stops too.
Result<RunAnswer> run_report_for(store::SharedDb& db, const store::DataDirs& dirs,
                                 const store::AuthUser& user, std::int64_t template_id, Json params,
                                 const RunRules& rules, std::stop_token client_left = {});

// A prepared run on a connection of its own to the configuration database at `config_db`
// (`run_report_alone`), without a preview.
Result<engine::ReportRunResult> run_prepared_alone(const std::filesystem::path& config_db,
                                                   const store::DataDirs& dirs,
                                                   const PreparedRun& run);

}  // namespace tbn::service
