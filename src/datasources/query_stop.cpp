/*
 * Shares one canceller between the querying thread and the stopping one under a mutex.
 */
#include "datasources/query_stop.h"

#include <utility>

namespace tbn {

void QueryStop::stop() {
    // Set before locking: a registration that wins the mutex either sees the flag or leaves its
    // canceller here.
    stopped_.store(true, std::memory_order_relaxed);
    MutexLock lock(mutex_);
    if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
}

QueryStop::Registration::Registration(QueryStop* stop, std::function<void()> cancel) : stop_(stop) {
    if (!stop_) return;
    MutexLock lock(stop_->mutex_);
    if (stop_->stopped()) {
        cancel();
        return;
    }
    stop_->cancel_ = std::move(cancel);
}

QueryStop::Registration::~Registration() {
    if (!stop_) return;
    MutexLock lock(stop_->mutex_);
    stop_->cancel_ = nullptr;
}

}  // namespace tbn
