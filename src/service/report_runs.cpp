/*
 * Carries a report run from its template record to its run-log row. The record is fetched through
 * an access check, put into a request and run either on the caller's connection or on one opened
 * for it, where the run first needs a slot. `run_and_log` does the work and returns a failure with
 * flags, from which `run_report` decides whether a "failed" row is written. The lock is taken in
 * short stretches for loading and logging and is free while the report is generated.
 */
#include "service/report_runs.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <exception>
#include <memory>

#include "service/param_cache.h"
#include "service/query_deadline.h"
#include "service/report_datasets.h"
#include "service/settings.h"
#include "service/templates.h"
#include "store/report_grants.h"
#include "store/run_logs.h"
#include "store/templates.h"
#include "util/stopwatch.h"
#include "util/utf8.h"

namespace tbn::service {
namespace {

// A run that did not end in its success row; one that wrote its output but could not store the
// row is no failed run, so it gets no "failed" row.
struct RunFailure {
    Error error;
    bool output_written = false;
    bool client_left = false;  // its "failed" row is written whatever the route's rules
};

constexpr std::string_view kClientLeft = "The client left before the run ended";

// Prepares the context, generates the report and stores the success row. Each failure leaves as a
// `RunFailure`, whose flags stay false unless the output was already written or the client's
// leaving ended the run.
Fallible<engine::ReportRunResult, RunFailure> run_and_log(store::SharedDb& shared,
                                                          const ReportRunRequest& run,
                                                          const store::DataDirs& dirs) {
    const auto& record = run.record;
    const auto& params = run.params;
    const auto& user = run.user;
    const auto& client_left = run.client_left;
    const Stopwatch started;
    auto request = engine::report_dataset_request(record);
    if (!request) return std::unexpected(RunFailure{std::move(request.error())});
    engine::RunContext context{.record = record,
                               .loaded = {},
                               .params = params,
                               .dirs = dirs,
                               .marker_params = std::move(request->marker_params),
                               .opened = std::move(request->opened)};
    std::int64_t timeout = 0;
    {
        // The datasets and settings are read into the context and a local within this block, so
        // the lock is released before the deadline starts and the queries run. A longer hold would
        // keep other users of the connection waiting for the whole run.
        auto db = store::lock_db(shared);
        // The lookup is scoped to the owner of the template, while the superuser flag is that of
        // the user who runs it.
        auto loaded =
            load_report_datasets(db, request->names, request->ids,
                                 engine::DatasetScope{record.owner_id, user.is_superuser});
        if (!loaded) return std::unexpected(RunFailure{std::move(loaded.error())});
        context.loaded = *std::move(loaded);
        timeout = int_setting(db, kRunTimeout);
        context.result_bytes = result_bounds(db).bytes;
    }
    // Started once the lock is released, so waiting for the lock and loading the datasets do not
    // use up the time-out.
    auto deadline = RunDeadline::start(wait_seconds(timeout));
    if (!deadline) return std::unexpected(RunFailure{std::move(deadline.error())});
    context.stop = (*deadline)->stop();
    // A client that leaves stops the statements as the time-out does.
    std::stop_callback stop_on_leaving(client_left, [stop = context.stop] { stop->stop(); });
    long long prepared_ms = 0;
    // Collecting the check and the generation into one `outcome` lets the handling of a departed
    // client and of the time-out below cover both.
    auto outcome = [&]() -> Result<engine::ReportRunResult> {
        auto checked = engine::check_run_params(context);
        if (!checked) return std::unexpected(std::move(checked.error()));
        // The values a run used are the dialog's defaults next time, once they passed the check.
        remember_run_params(dirs, record.id, engine::collect_value_texts(checked->values));
        prepared_ms = started.elapsed_ms();
        // `context` is given up here and must not be read afterwards. The stop callback holds its
        // own copy of `stop`, so it still works during the generation.
        return engine::generate_report(std::move(context), *std::move(checked));
    }();
    // Tested before the deadline, so a failed run whose client left counts as abandoned even if
    // its time had also run out. A run that succeeded in spite of the stop request passes by and
    // is logged as a success.
    if (!outcome && client_left.stop_requested()) {
        spdlog::info("report run: template {} of user {} stopped: its client left", record.id,
                     user.id);
        return std::unexpected(RunFailure{
            .error = Error(ErrorKind::Refused, std::string(kClientLeft)), .client_left = true});
    }
    // Once the deadline has passed, whatever error the run ended with is replaced by the time-out
    // text, so the user is not shown the error of a stopped statement.
    if (!outcome && (*deadline)->passed()) outcome = fail(ErrorKind::TimedOut, (*deadline)->text());
    if (!outcome) {
        // A dataset that could not be loaded is named in the detail; the server log keeps it too.
        spdlog::warn("report run: template {} failed: {}", record.id, outcome.error().message);
        return std::unexpected(RunFailure{std::move(outcome.error())});
    }
    for (const auto& warning : outcome->warnings)
        spdlog::warn("report run: template {}: {}", record.id, warning);
    // The warnings go into the row as one text: "a" and "b" are joined to "a; b".
    const auto note = engine::run_log_text(fmt::format("{}", fmt::join(outcome->warnings, "; ")));
    // The lock is taken a second time, for this one row, and ends with the lambda, before the
    // result is examined and the summary is logged.
    auto logged = [&]() -> Result<> {
        auto db = store::lock_db(shared);
        return store::log_run_success(db, record.id, record.name, outcome->param_text,
                                      utf8_lossy(outcome->output_path.string()), user.id, note);
    }();
    if (!logged) return std::unexpected(RunFailure{database_failure(logged.error()).error(), true});
    spdlog::info(
        "report run: template {} -> {}: prepare {} ms, query and fill {} ms, write {} ms, "
        "{} bytes",
        record.id, outcome->file_name, prepared_ms, outcome->fill_ms, outcome->write_ms,
        outcome->bytes);
    return *std::move(outcome);
}

}  // namespace

Result<engine::TemplateRecord> load_template_record(store::Db& db, std::int64_t id) {
    auto record = store::load_template_record(db, id);
    if (!record) return lookup_failure(record.error(), "Template not found");
    return *std::move(record);
}

Result<engine::TemplateRecord> runnable_template(store::SharedDb& shared,
                                                 const store::AuthUser& user, std::int64_t id) {
    auto db = store::lock_db(shared);
    // The qualifier singles out the function above rather than the one of the same name in
    // `store`, which argument-dependent lookup on `db` could also bring in.
    auto record = service::load_template_record(db, id);
    if (!record) return record;
    if (!owns_template(user, record->owner_id)) {
        return fail(ErrorKind::Forbidden, "You are not allowed to use this template");
    }
    return record;
}

Result<engine::TemplateRecord> granted_report(store::SharedDb& shared, const store::AuthUser& user,
                                              std::int64_t id, std::string_view not_found) {
    auto db = store::lock_db(shared);
    auto record = service::load_template_record(db, id);
    // Only a missing record gets the caller's wording; other errors go back unchanged. The grants
    // are asked about last, so a missing report is "not found" and not "forbidden".
    if (!record && record.error().kind != ErrorKind::NotFound) return record;
    if (!record) return fail(ErrorKind::NotFound, std::string(not_found));
    auto visible = store::role_grants_report(db, user, id);
    if (!visible) return database_failure(visible.error());
    if (!*visible) return fail(ErrorKind::Forbidden, "Insufficient permissions");
    return record;
}

Result<engine::ReportRunResult> run_report(store::SharedDb& shared, const store::DataDirs& dirs,
                                           const ReportRunRequest& request) {
    auto outcome = run_and_log(shared, request, dirs);
    if (outcome) return *std::move(outcome);
    auto& failure = outcome.error();
    // A departed client is logged even when `log_failure` is false, but neither reason counts once
    // the output was written. If this row cannot be stored, the database failure is returned in
    // place of the run's own error.
    if ((request.log_failure || failure.client_left) && !failure.output_written) {
        auto db = store::lock_db(shared);
        if (auto logged = store::log_run_failure(db, request.record.id, request.record.name,
                                                 engine::run_log_text(failure.error.message),
                                                 request.user.id);
            !logged) {
            return database_failure(logged.error());
        }
    }
    return std::unexpected(std::move(failure.error));
}

Result<engine::ReportRunResult> run_report_alone(const std::filesystem::path& config_db,
                                                 const store::DataDirs& dirs,
                                                 const ReportRunRequest& request) {
    std::unique_ptr<store::SharedDb> connection;
    try {
        // Opening reports trouble by throwing; the exception is turned into a result here so that
        // the caller deals with one kind of failure.
        connection = store::open_config_db(config_db);
    } catch (const std::exception& e) {
        // Without its own connection the run cannot start.
        return database_failure(Error{e.what()});
    }
    // `slot` has to live until `run_report` returns, since the place is held through it. A run
    // that gets no slot ends here, before `run_report`, and so leaves no row in the run log.
    auto slot = take_run_slot(*connection, request.user.id, request.client_left);
    if (!slot) return std::unexpected(slot.error());
    return run_report(*connection, dirs, request);
}

Result<RunningLimit::Slot> take_run_slot(store::SharedDb& shared, std::int64_t caller,
                                         std::stop_token client_left) {
    // The lambda releases the lock before the wait below, which can last for the whole time-out.
    const auto timeout = [&] {
        auto db = store::lock_db(shared);
        return wait_seconds(int_setting(db, kRunTimeout));
    }();
    auto& limit = running_runs();
    // The wait ends at a fixed moment: with a `timeout` of 60 it is 60 seconds from here, measured
    // on a clock that changes to the system time do not move.
    auto slot = limit.take_waiting(
        caller, std::chrono::steady_clock::now() + std::chrono::seconds(timeout), client_left);
    if (slot) return *std::move(slot);
    if (slot.error() == RunningLimit::Refusal::ShareTaken)
        return fail(ErrorKind::Refused, limit.refusal_text(slot.error()));
    // What is left is a wait that ended without a place. The client's leaving is tested first, so
    // only a wait that nobody broke off is logged as a warning and reported as timed out.
    if (client_left.stop_requested()) return fail(ErrorKind::Refused, std::string(kClientLeft));
    spdlog::warn("report run of user {}: no place among the {} running within {} s", caller,
                 limit.most(), timeout);
    return fail(ErrorKind::TimedOut, limit.refusal_text(slot.error()));
}

}  // namespace tbn::service
