// Bounds on the queries a request waits for: how many run at once, and the stop of one whose
// wait has passed (see run_query_with_timeout in dataset_preview.h).
#pragma once

#include <cstddef>
#include <optional>

#include "util/thread_annotations.h"

namespace tbn::service {

// At most `most` holders at once; a slot gives its place back when it is destroyed, on any
// thread. Thread-safe; outlives its slots.
class RunningLimit {
  public:
    explicit RunningLimit(std::size_t most) : most_(most) {}

    class Slot {
      public:
        explicit Slot(RunningLimit* limit) : limit_(limit) {}
        Slot(Slot&& other) noexcept : limit_(other.limit_) { other.limit_ = nullptr; }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        Slot& operator=(Slot&&) = delete;
        ~Slot();

      private:
        RunningLimit* limit_;
    };

    // None when `most` slots are held.
    std::optional<Slot> take();
    std::size_t most() const { return most_; }

  private:
    const std::size_t most_;
    Mutex mutex_;
    std::size_t held_ GUARDED_BY(mutex_) = 0;
};

}  // namespace tbn::service
