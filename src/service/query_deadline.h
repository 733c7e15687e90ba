// Bounds on the queries of previews, report runs and the look-ups of a data source: how many of
// each run at once and how many of them one caller holds, and the stop of a statement whose wait
// has passed or whose client has left.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "datasources/data_source.h"
#include "datasources/query_stop.h"
#include "util/dataframe.h"
#include "util/error.h"
#include "util/thread_annotations.h"

namespace tbn::service {

// At most `most` holders at once, and at most `share` of them for one caller; a slot gives its
// place back when it is destroyed, on any thread. `what` names the holders in a refusal, in the
// plural ("data previews"). Thread-safe; outlives its slots.
class RunningLimit {
  public:
    // `on_idle`, when given, runs on the thread that gives back the last slot held.
    RunningLimit(std::size_t most, std::size_t share, std::string_view what = "queries",
                 std::function<void()> on_idle = {})
        : most_(most), share_(share), what_(what), on_idle_(std::move(on_idle)) {}

    class Slot {
      public:
        Slot(RunningLimit* limit, std::int64_t caller) : limit_(limit), caller_(caller) {}
        Slot(Slot&& other) noexcept : limit_(other.limit_), caller_(other.caller_) {
            other.limit_ = nullptr;
        }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        Slot& operator=(Slot&&) = delete;
        ~Slot();

      private:
        RunningLimit* limit_;
        std::int64_t caller_;
    };

    enum class Refusal { Full, ShareTaken };
    Fallible<Slot, Refusal> take(std::int64_t caller);
    // The same, but while only the server is full it waits for a place until `until` or the
    // stop (then Full); a caller whose share is taken is refused at once.
    Fallible<Slot, Refusal> take_waiting(std::int64_t caller,
                                         std::chrono::steady_clock::time_point until,
                                         std::stop_token stop);
    std::size_t most() const { return most_; }
    std::size_t share() const { return share_; }
    // The refusal as its caller reads it, naming the limit.
    std::string refusal_text(Refusal refusal) const;

  private:
    Fallible<Slot, Refusal> take_held(std::int64_t caller) REQUIRES(mutex_);

    const std::size_t most_, share_;
    const std::string_view what_;
    const std::function<void()> on_idle_;
    Mutex mutex_;
    std::condition_variable_any freed_;
    std::size_t held_ GUARDED_BY(mutex_) = 0;
    std::unordered_map<std::int64_t, std::size_t> held_by_ GUARDED_BY(mutex_);  // none at 0
};

// The data previews, marker-alias previews and SQL trials: 8 at once, 2 of them one caller's.
RunningLimit& running_previews();
// Report runs, synchronous, background and the app's alike: by default as many at once as the
// machine has cores (at least 2), half of them (at least 1) one caller's; TBN_RUN_SLOTS and
// TBN_RUN_SLOTS_PER_USER change them at start-up.
RunningLimit& running_runs();
// Table lists and connection tests: 16 at once, 2 of them one caller's.
RunningLimit& running_source_checks();

// Who waits for a piece of work run on a thread of its own, and how long.
struct WorkWait {
    std::int64_t caller = 0;                 // whose share of the limit the work takes
    std::int64_t timeout_seconds = 1;        // at least 1
    std::stop_token client_left;             // none: the client is not watched
    std::string_view what = "data preview";  // names the work in the server log
};

enum class WorkEnd { Done, TimedOut, ClientLeft };

// Runs `work` on an operating-system thread of its own that holds a slot of `limit` until the
// work has really ended, while the caller waits up to the time-out or until its client leaves;
// then the stop is set (the work's statement stopped) and the caller answers at once, after a
// moment's grace. Refused, with the limit's text, when no slot is free; a failure when the thread
// cannot start or the work throws.
Result<WorkEnd> run_watched(RunningLimit& limit, const WorkWait& wait,
                            std::function<void(QueryStop*)> work);

// What a caller whose wait ended so answers.
Error watched_failure(WorkEnd end, std::int64_t timeout_seconds);

// The same for work with a result: timed out with the time-out text, or refused "The client left
// before the query ended".
template <typename T>
Result<T> run_watched_for(RunningLimit& limit, const WorkWait& wait,
                          std::function<Result<T>(QueryStop*)> work) {
    // Written by the work's thread before it tells the end; read only after a Done.
    auto outcome = std::make_shared<std::optional<Result<T>>>();
    auto ended = run_watched(
        limit, wait, [outcome, work = std::move(work)](QueryStop* stop) { *outcome = work(stop); });
    if (!ended) return std::unexpected(ended.error());
    if (*ended == WorkEnd::Done) return *std::move(*outcome);
    return std::unexpected(watched_failure(*ended, wait.timeout_seconds));
}

struct PreviewWait {
    std::int64_t caller = 0;           // whose share of the running previews the query takes
    std::int64_t timeout_seconds = 1;  // at least 1
    std::stop_token client_left;       // none: the client is not watched
    ResultBounds bounds;               // what the result may hold
};

// The frame, or an error: the query's own, the time-out text after the wait (timed out), a
// refusal when the server's most previews or the caller's share of them are running, or a
// refusal once the client has left. On a time-out or a departure the statement is stopped
// (SQLite's in this process, a server's by its cancel request); its thread ends on its own and
// holds its place among the running until then.
Result<DataFrame> run_query_with_timeout(DataSource source, std::string sql, PreviewWait wait);

std::string query_timeout_text(std::int64_t seconds);

// A time-out setting as the seconds to wait: at least 1, and short enough that the clock
// arithmetic cannot overflow.
std::int64_t wait_seconds(std::int64_t setting);

// Stops the statements of one report run once `seconds` have passed: the one running then, and
// any the run starts later. Thread-safe.
class RunDeadline {
  public:
    // Fails when the thread that keeps the time cannot be started.
    static Result<std::unique_ptr<RunDeadline>> start(std::int64_t seconds);
    ~RunDeadline();  // the time is no longer kept
    RunDeadline(const RunDeadline&) = delete;
    RunDeadline& operator=(const RunDeadline&) = delete;

    QueryStop* stop() { return &stop_; }
    bool passed() const { return stop_.stopped(); }
    // What a run that was stopped fails with.
    std::string text() const;

  private:
    explicit RunDeadline(std::int64_t seconds) : seconds_(seconds) {}
    void keep_time();

    const std::int64_t seconds_;
    QueryStop stop_;
    Mutex mutex_;
    std::condition_variable_any woken_;
    bool run_ended_ GUARDED_BY(mutex_) = false;
    std::thread clock_;
};

}  // namespace tbn::service
