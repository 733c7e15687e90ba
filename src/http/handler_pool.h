// The threads that run request handlers: grows under load up to a bound, lets idle threads go
// after a while, and never blocks the caller of submit(). Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace tbn::http {

class HandlerPool {
  public:
    HandlerPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout);
    ~HandlerPool();  // shutdown() with a short grace, unless done before
    HandlerPool(const HandlerPool&) = delete;
    HandlerPool& operator=(const HandlerPool&) = delete;

    // Queues a task; a new thread starts when none is idle and the bound allows. Tasks must
    // not throw (an escaping exception is swallowed).
    void submit(std::function<void()> task);

    // Drops queued tasks and waits up to `grace` for running ones. Threads still busy after
    // that are left to finish on their own: they only hold shared state of the pool.
    void shutdown(std::chrono::milliseconds grace);

    std::size_t thread_count() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tbn::http
