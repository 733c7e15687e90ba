/*
 * Runs queued tasks on detached threads that share one state block with the pool. submit() queues
 * a task, then starts a thread or wakes one; each thread takes tasks from the front, runs them
 * without the mutex, and ends when idle too long or when the pool stops. The threads hold the
 * state by shared pointer, so they can outlive the pool object.
 */
#include "http/handler_pool.h"

#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>

#include "util/thread_annotations.h"

namespace tbn::http {

struct HandlerPool::State {
    Mutex mutex;
    std::condition_variable_any work_ready;
    std::condition_variable_any thread_ended;
    std::deque<std::function<void()>> queue GUARDED_BY(mutex);
    std::size_t threads GUARDED_BY(mutex) = 0;
    std::size_t idle GUARDED_BY(mutex) = 0;
    bool stopping GUARDED_BY(mutex) = false;
    std::size_t max_threads;
    std::chrono::milliseconds idle_timeout;

    // Runs on each pool thread until idle too long or the pool stops.
    static void work(std::shared_ptr<State> self) {
        MutexLock lock(self->mutex);
        while (true) {
            if (self->queue.empty() && !self->stopping) {
                ++self->idle;
                bool woke = self->work_ready.wait_for(
                    lock, self->idle_timeout,
                    [&]() REQUIRES(self->mutex) { return !self->queue.empty() || self->stopping; });
                --self->idle;
                // The wait checks its condition once more at the timeout, so false means that
                // there is still no work.
                if (!woke) break;
            }
            if (self->queue.empty()) break;  // stopping
            auto task = std::move(self->queue.front());
            self->queue.pop_front();
            lock.unlock();
            try {
                task();
            } catch (...) {
            }
            task = nullptr;  // release what the task held before taking the lock
            lock.lock();
        }
        --self->threads;
        self->thread_ended.notify_all();
    }
};

HandlerPool::HandlerPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : state_(std::make_shared<State>()) {
    // A bound of zero would leave every task queued with no thread to run it.
    state_->max_threads = max_threads == 0 ? 1 : max_threads;
    state_->idle_timeout = idle_timeout;
}

HandlerPool::~HandlerPool() {
    {
        MutexLock lock(state_->mutex);
        if (state_->stopping) return;  // shut down already, with its own grace
    }
    shutdown(std::chrono::milliseconds(1000));
}

void HandlerPool::submit(std::function<void()> task) {
    MutexLock lock(state_->mutex);
    if (state_->stopping) return;
    state_->queue.push_back(std::move(task));
    // A woken thread counts as idle until it holds the lock again, so the queue's length is
    // compared: with 1 idle thread and 2 queued tasks, 1 < 2 starts another.
    if (state_->idle < state_->queue.size() && state_->threads < state_->max_threads) {
        ++state_->threads;
        try {
            // Detached on purpose: shutdown() waits with a bound, never forever.
            std::thread(State::work, state_).detach();
        } catch (const std::system_error&) {
            --state_->threads;  // the task waits for a thread that exists or comes later
        }
    } else {
        state_->work_ready.notify_one();
    }
}

void HandlerPool::shutdown(std::chrono::milliseconds grace) {
    // Declared before the lock, so the dropped tasks are destroyed after the mutex is free and
    // their destructors may call the pool without a deadlock.
    std::deque<std::function<void()>> dropped;
    MutexLock lock(state_->mutex);
    state_->stopping = true;
    dropped.swap(state_->queue);
    state_->work_ready.notify_all();
    state_->thread_ended.wait_for(lock, grace,
                                  [&]() REQUIRES(state_->mutex) { return state_->threads == 0; });
    lock.unlock();
}

std::size_t HandlerPool::thread_count() const {
    MutexLock lock(state_->mutex);
    return state_->threads;
}

}  // namespace tbn::http
