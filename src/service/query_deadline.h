// Bounds on the queries of previews and report runs: how many previews run at once and how many
// of them one caller holds, and the stop of a statement whose wait has passed or whose client
// has left.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>

#include "datasources/data_source.h"
#include "datasources/query_stop.h"
#include "util/dataframe.h"
#include "util/error.h"
#include "util/thread_annotations.h"

namespace tbn::service {

// At most `most` holders at once, and at most `share` of them for one caller; a slot gives its
// place back when it is destroyed, on any thread. Thread-safe; outlives its slots.
class RunningLimit {
  public:
    RunningLimit(std::size_t most, std::size_t share) : most_(most), share_(share) {}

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
    std::size_t most() const { return most_; }
    std::size_t share() const { return share_; }

  private:
    const std::size_t most_, share_;
    Mutex mutex_;
    std::size_t held_ GUARDED_BY(mutex_) = 0;
    std::unordered_map<std::int64_t, std::size_t> held_by_ GUARDED_BY(mutex_);  // none at 0
};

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
