#include "service/query_deadline.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>

namespace tbn::service {
namespace {

// Each preview holds a thread and, for an SQLite file, heap of this process until its query
// has really ended, stopped or not.
constexpr std::size_t kMostRunningPreviews = 8;
// So that one caller's slow previews leave room for everyone else's.
constexpr std::size_t kPreviewsOfOneCaller = 2;
// How long a stopped preview's answer waits for its query to end.
constexpr std::chrono::seconds kStoppedQueryEnds{1};

RunningLimit& running_previews() {
    static RunningLimit limit(kMostRunningPreviews, kPreviewsOfOneCaller);
    return limit;
}

std::string refusal_text(RunningLimit::Refusal refusal) {
    const auto& limit = running_previews();
    if (refusal == RunningLimit::Refusal::ShareTaken) {
        return fmt::format(
            "{} data previews of yours are running already, the most one user runs at once; try "
            "again when one has finished",
            limit.share());
    }
    return fmt::format(
        "{} data previews are running already, the most the server runs at once; try again when "
        "one has finished",
        limit.most());
}

// What the query thread hands to the request that waits for it.
struct Answer {
    Mutex mutex;
    std::condition_variable_any arrived;
    std::optional<Result<DataFrame>> result GUARDED_BY(mutex);

    void give(Result<DataFrame> outcome) {
        MutexLock lock(mutex);
        result = std::move(outcome);
        arrived.notify_all();
    }
};

}  // namespace

RunningLimit::Slot::~Slot() {
    if (!limit_) return;
    MutexLock lock(limit_->mutex_);
    --limit_->held_;
    if (auto found = limit_->held_by_.find(caller_); found != limit_->held_by_.end()) {
        if (--found->second == 0) limit_->held_by_.erase(found);
    }
}

Fallible<RunningLimit::Slot, RunningLimit::Refusal> RunningLimit::take(std::int64_t caller) {
    MutexLock lock(mutex_);
    auto found = held_by_.find(caller);
    if (found != held_by_.end() && found->second >= share_) {
        return std::unexpected(Refusal::ShareTaken);
    }
    if (held_ >= most_) return std::unexpected(Refusal::Full);
    ++held_;
    ++held_by_[caller];
    return Slot(this, caller);
}

std::string query_timeout_text(std::int64_t seconds) {
    return fmt::format(
        "Query timeout (exceeded {} seconds). Increase the timeout or optimize the SQL.", seconds);
}

std::int64_t wait_seconds(std::int64_t setting) {
    constexpr std::int64_t kLongestWait = 10'000'000;
    return std::clamp<std::int64_t>(setting, 1, kLongestWait);
}

Result<DataFrame> run_query_with_timeout(DataSource source, std::string sql, PreviewWait wait) {
    auto slot = running_previews().take(wait.caller);
    if (!slot) return fail(ErrorKind::Refused, refusal_text(slot.error()));
    const auto timeout = wait.timeout_seconds;
    auto answer = std::make_shared<Answer>();
    auto stop = std::make_shared<QueryStop>();
    try {
        std::thread([answer, stop, timeout, slot = std::optional(std::move(*slot)),
                     source = std::move(source), sql = std::move(sql),
                     bounds = wait.bounds]() mutable {
            auto outcome = [&]() -> Result<DataFrame> {
                try {
                    return run_query(source, sql, bounds, stop.get());
                } catch (...) {
                    // The waiting request answers with the time-out text at once.
                    return fail(ErrorKind::TimedOut, query_timeout_text(timeout));
                }
            }();
            // Before the answer, so that the caller's next preview finds its place free.
            slot.reset();
            answer->give(std::move(outcome));
        }).detach();
    } catch (const std::system_error& e) {
        return fail(std::string("The query thread could not be started: ") + e.what());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    {
        MutexLock lock(answer->mutex);
        answer->arrived.wait_until(lock, wait.client_left, deadline, [&]() REQUIRES(answer->mutex) {
            return answer->result.has_value();
        });
        if (answer->result) return *std::move(answer->result);
    }
    // The statement is stopped, not left to run: an SQLite one runs inside this process. A
    // stopped one ends within moments, and then its place is free for the caller's next try.
    stop->stop();
    {
        MutexLock lock(answer->mutex);
        answer->arrived.wait_for(lock, kStoppedQueryEnds, [&]() REQUIRES(answer->mutex) {
            return answer->result.has_value();
        });
    }
    if (wait.client_left.stop_requested()) {
        spdlog::info("data preview of user {} stopped: its client left", wait.caller);
        return fail(ErrorKind::Refused, "The client left before the query ended");
    }
    return fail(ErrorKind::TimedOut, query_timeout_text(timeout));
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
