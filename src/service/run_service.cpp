/*
 * Takes a template id and parameter values to a finished report run, in two stages that can also
 * be used apart. `prepare_report_run` settles whether the caller may use the template and packs
 * what the run needs into a `PreparedRun`. `run_report_for` goes straight on from there: a place
 * among the running runs, the run itself, then the preview staged from its result.
 * `run_prepared_alone` executes a run that was prepared earlier. Errors of the preparation pass
 * through unchanged, while those of the place or the run are worded by `told_by`.
 */
#include "service/run_service.h"

#include <utility>

#include "util/stopwatch.h"

namespace tbn::service {
namespace {

Result<engine::TemplateRecord> record_for(store::SharedDb& shared, const store::AuthUser& user,
                                          std::int64_t template_id, const RunRules& rules) {
    if (rules.access == RunRules::Access::Granted)
        return granted_report(shared, user, template_id, "Template not found");
    return runnable_template(shared, user, template_id);
}

// Only the message changes, so the kind that callers act on survives. With the prefix "Execution
// failed: " a message "x" becomes "Execution failed: x", but a refusal stays "x".
Error told_by(const RunRules& rules, Error error) {
    if (error.kind != ErrorKind::Refused && !rules.failure_prefix.empty())
        error.message = std::string(rules.failure_prefix) + error.message;
    return error;
}

}  // namespace

Result<PreparedRun> prepare_report_run(store::SharedDb& shared, const store::AuthUser& user,
                                       std::int64_t template_id, Json params,
                                       const RunRules& rules) {
    auto record = record_for(shared, user, template_id, rules);
    if (!record) return std::unexpected(record.error());
    return PreparedRun{.request = {.record = *std::move(record),
                                   .params = std::move(params),
                                   .user = engine::RunUser{user.id, user.is_superuser},
                                   .log_failure = rules.log_failure,
                                   .client_left = {}},
                       .rules = rules};
}

Result<RunAnswer> run_report_for(store::SharedDb& shared, const store::DataDirs& dirs,
                                 const store::AuthUser& user, std::int64_t template_id, Json params,
                                 const RunRules& rules, std::stop_token client_left) {
    auto run = prepare_report_run(shared, user, template_id, std::move(params), rules);
    if (!run) return std::unexpected(run.error());
    // Copied here because the next line moves the token away; the taking of a place and the run
    // then both see the same stop.
    run->request.client_left = client_left;
    auto slot = take_run_slot(shared, user.id, std::move(client_left));
    if (!slot) return std::unexpected(told_by(rules, std::move(slot.error())));
    // The external queries run without the configuration-database lock.
    auto result = run_report(shared, dirs, run->request);
    if (!result) return std::unexpected(told_by(rules, std::move(result.error())));
    const auto& record = run->request.record;
    const Stopwatch preview_started;
    auto preview = preview::stage_run_preview(*result);
    // The result may be moved only now that the preview has been staged from it. The slot moves
    // into the answer, so the place is held beyond this function; `record` still refers into
    // `run`, which lives until the return.
    return RunAnswer{.result = *std::move(result),
                     .preview = std::move(preview),
                     .report_name = record.app_name.empty() ? record.name : record.app_name,
                     .preview_ms = preview_started.elapsed_ms(),
                     .slot = std::optional(*std::move(slot))};
}

Result<engine::ReportRunResult> run_prepared_alone(const std::filesystem::path& config_db,
                                                   const store::DataDirs& dirs,
                                                   const PreparedRun& run) {
    auto result = run_report_alone(config_db, dirs, run.request);
    if (!result) return std::unexpected(told_by(run.rules, std::move(result.error())));
    return result;
}

}  // namespace tbn::service
