// Lets one thread stop the query that another runs. The connector running it tells how its
// database stops the statement (a cancel request, a check in the engine's loop); stop() sets
// the flag and calls that at once, or the connector calls it itself when told after stop().
#pragma once

#include <atomic>
#include <functional>

#include "util/thread_annotations.h"

namespace tbn {

class QueryStop {
  public:
    // Any thread, any number of times; the canceller runs at most once per registration.
    void stop();
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

    // While it lives, `cancel` is how the running statement is stopped; when stop() came
    // before, it runs at once. Its destructor waits for a cancel in progress, so the
    // connection it uses can be freed after it.
    class Registration {
      public:
        Registration(QueryStop* stop, std::function<void()> cancel);
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

      private:
        QueryStop* stop_;
    };

  private:
    std::atomic<bool> stopped_{false};
    Mutex mutex_;
    std::function<void()> cancel_ GUARDED_BY(mutex_);
};

}  // namespace tbn
