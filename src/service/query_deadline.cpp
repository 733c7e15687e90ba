#include "service/query_deadline.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>

#include "platform/environment.h"
#include "platform/memory.h"
#include "util/value.h"

namespace tbn::service {
namespace {

// Each preview holds a thread and, for an SQLite file, heap of this process until its query
// has really ended, stopped or not.
constexpr std::size_t kMostRunningPreviews = 8;
// So that one caller's slow previews leave room for everyone else's.
constexpr std::size_t kPreviewsOfOneCaller = 2;
// A table list or a test holds a thread while a host that never answers runs out its connect
// time-out; only their number is bounded, not what they hold.
constexpr std::size_t kMostSourceChecks = 16;
constexpr std::size_t kSourceChecksOfOneCaller = 2;
// How long a stopped work's answer waits for it to end.
constexpr std::chrono::seconds kStoppedQueryEnds{1};

// A count from the environment, when it names one of 1 or more.
std::optional<std::size_t> count_variable(const char* name) {
    auto text = platform::environment_variable(name);
    if (!text) return std::nullopt;
    auto value = read_int_text(*text);
    if (!value || *value < 1 || *value > 100'000) {
        spdlog::warn("{}={} is no count of 1 or more; the default is kept", name, *text);
        return std::nullopt;
    }
    return static_cast<std::size_t>(*value);
}

// A run holds its data, its output and its answer, tens of megabytes for a large one: a run on
// each core keeps the machine busy without piling up what runs wait to send.
RunningLimit make_run_limit() {
    const std::size_t cores = std::max(2u, std::thread::hardware_concurrency());
    const auto most = count_variable("TBN_RUN_SLOTS").value_or(cores);
    const auto share =
        count_variable("TBN_RUN_SLOTS_PER_USER").value_or(std::max<std::size_t>(1, most / 2));
    // Once no run is left, what the runs freed goes back to the system: left to the allocator,
    // a burst of runs would keep its peak for good.
    return RunningLimit(most, std::min(share, most), "report runs",
                        platform::give_back_free_memory);
}

// What the work's thread hands to the request that waits for it.
struct Ending {
    Mutex mutex;
    std::condition_variable_any arrived;
    bool done GUARDED_BY(mutex) = false;
    bool threw GUARDED_BY(mutex) = false;

    void give(bool failed) {
        MutexLock lock(mutex);
        done = true;
        threw = failed;
        arrived.notify_all();
    }
};

}  // namespace

RunningLimit& running_previews() {
    static RunningLimit limit(kMostRunningPreviews, kPreviewsOfOneCaller, "data previews");
    return limit;
}

RunningLimit& running_runs() {
    static RunningLimit limit = make_run_limit();
    return limit;
}

RunningLimit& running_source_checks() {
    static RunningLimit limit(kMostSourceChecks, kSourceChecksOfOneCaller,
                              "table lists and connection tests");
    return limit;
}

RunningLimit::Slot::~Slot() {
    if (!limit_) return;
    bool idle = false;
    {
        MutexLock lock(limit_->mutex_);
        idle = --limit_->held_ == 0;
        if (auto found = limit_->held_by_.find(caller_); found != limit_->held_by_.end()) {
            if (--found->second == 0) limit_->held_by_.erase(found);
        }
        limit_->freed_.notify_all();
    }
    if (idle && limit_->on_idle_) limit_->on_idle_();
}

Fallible<RunningLimit::Slot, RunningLimit::Refusal> RunningLimit::take_held(std::int64_t caller) {
    auto found = held_by_.find(caller);
    if (found != held_by_.end() && found->second >= share_) {
        return std::unexpected(Refusal::ShareTaken);
    }
    if (held_ >= most_) return std::unexpected(Refusal::Full);
    ++held_;
    ++held_by_[caller];
    return Slot(this, caller);
}

Fallible<RunningLimit::Slot, RunningLimit::Refusal> RunningLimit::take(std::int64_t caller) {
    MutexLock lock(mutex_);
    return take_held(caller);
}

Fallible<RunningLimit::Slot, RunningLimit::Refusal> RunningLimit::take_waiting(
    std::int64_t caller, std::chrono::steady_clock::time_point until, std::stop_token stop) {
    MutexLock lock(mutex_);
    for (;;) {
        auto slot = take_held(caller);
        if (slot || slot.error() == Refusal::ShareTaken) return slot;
        if (stop.stop_requested() || std::chrono::steady_clock::now() >= until) return slot;
        freed_.wait_until(lock, stop, until, [&]() REQUIRES(mutex_) { return held_ < most_; });
    }
}

std::string RunningLimit::refusal_text(Refusal refusal) const {
    if (refusal == Refusal::ShareTaken) {
        return fmt::format(
            "{} {} of yours are running already, the most one user runs at once; try again when "
            "one has finished",
            share_, what_);
    }
    return fmt::format(
        "{} {} are running already, the most the server runs at once; try again when one has "
        "finished",
        most_, what_);
}

std::string query_timeout_text(std::int64_t seconds) {
    return fmt::format(
        "Query timeout (exceeded {} seconds). Increase the timeout or optimize the SQL.", seconds);
}

std::int64_t wait_seconds(std::int64_t setting) {
    constexpr std::int64_t kLongestWait = 10'000'000;
    return std::clamp<std::int64_t>(setting, 1, kLongestWait);
}

Error watched_failure(WorkEnd end, std::int64_t timeout_seconds) {
    if (end == WorkEnd::ClientLeft)
        return Error(ErrorKind::Refused, "The client left before the query ended");
    return Error(ErrorKind::TimedOut, query_timeout_text(timeout_seconds));
}

Result<WorkEnd> run_watched(RunningLimit& limit, const WorkWait& wait,
                            std::function<void(QueryStop*)> work) {
    auto slot = limit.take(wait.caller);
    if (!slot) return fail(ErrorKind::Refused, limit.refusal_text(slot.error()));
    auto ending = std::make_shared<Ending>();
    auto stop = std::make_shared<QueryStop>();
    try {
        std::thread([ending, stop, slot = std::optional(std::move(*slot)),
                     work = std::move(work)]() mutable {
            bool threw = false;
            try {
                work(stop.get());
            } catch (...) {
                threw = true;  // the waiting request answers at once
            }
            // Before the answer, so that the caller's next try finds its place free.
            slot.reset();
            ending->give(threw);
        }).detach();
    } catch (const std::system_error& e) {
        return fail(std::string("The query thread could not be started: ") + e.what());
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(wait.timeout_seconds);
    {
        MutexLock lock(ending->mutex);
        ending->arrived.wait_until(lock, wait.client_left, deadline,
                                   [&]() REQUIRES(ending->mutex) { return ending->done; });
        if (ending->done) {
            if (ending->threw)
                return std::unexpected(watched_failure(WorkEnd::TimedOut, wait.timeout_seconds));
            return WorkEnd::Done;
        }
    }
    // The work is stopped, not left to run: an SQLite statement runs inside this process. A
    // stopped one ends within moments, and then its place is free for the caller's next try.
    stop->stop();
    {
        MutexLock lock(ending->mutex);
        ending->arrived.wait_for(lock, kStoppedQueryEnds,
                                 [&]() REQUIRES(ending->mutex) { return ending->done; });
    }
    if (wait.client_left.stop_requested()) {
        spdlog::info("{} of user {} stopped: its client left", wait.what, wait.caller);
        return WorkEnd::ClientLeft;
    }
    return WorkEnd::TimedOut;
}

Result<DataFrame> run_query_with_timeout(DataSource source, std::string sql, PreviewWait wait) {
    return run_watched_for<DataFrame>(
        running_previews(),
        {.caller = wait.caller,
         .timeout_seconds = wait.timeout_seconds,
         .client_left = wait.client_left,
         .what = "data preview"},
        [source = std::move(source), sql = std::move(sql), bounds = wait.bounds](QueryStop* stop) {
            return run_query(source, sql, bounds, stop);
        });
}

Result<std::unique_ptr<RunDeadline>> RunDeadline::start(std::int64_t seconds) {
    std::unique_ptr<RunDeadline> deadline(new RunDeadline(seconds));
    try {
        deadline->clock_ = std::thread([keeper = deadline.get()] { keeper->keep_time(); });
    } catch (const std::system_error& e) {
        return fail(std::string("The run's time-out could not be kept: ") + e.what());
    }
    return deadline;
}

void RunDeadline::keep_time() {
    const auto due = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_);
    MutexLock lock(mutex_);
    if (woken_.wait_until(lock, due, [&]() REQUIRES(mutex_) { return run_ended_; })) return;
    lock.unlock();  // a cancel request may take a while; the run's end need not wait for it
    stop_.stop();
}

RunDeadline::~RunDeadline() {
    {
        MutexLock lock(mutex_);
        run_ended_ = true;
        woken_.notify_all();
    }
    if (clock_.joinable()) clock_.join();
}

std::string RunDeadline::text() const {
    return fmt::format(
        "Report run timeout (exceeded {} seconds). Increase the run timeout in Settings or "
        "optimize the SQL.",
        seconds_);
}

}  // namespace tbn::service
