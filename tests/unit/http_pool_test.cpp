/*
 * Tests how the handler pool grows, shrinks and shuts down, using tasks that block on a shared
 * future until the test releases them. Waiting is done by polling with a time limit, so a broken
 * pool fails the test instead of hanging it at those points.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "http/handler_pool.h"

namespace tbn::http {
namespace {

using namespace std::chrono_literals;

// Waits (boundedly) until the pool reports `count` threads.
bool reaches_thread_count(const HandlerPool& pool, std::size_t count) {
    // At most 500 rounds of 10 ms, about five seconds.
    for (int i = 0; i < 500 && pool.thread_count() != count; ++i) std::this_thread::sleep_for(10ms);
    return pool.thread_count() == count;
}

TEST(HandlerPool, GrowsForBlockedTasksUpToItsBoundThenShrinksWhenIdle) {
    HandlerPool pool(3, 50ms);
    std::promise<void> release;
    // Several tasks wait on the one release, which takes a shared future; each task captures its
    // own copy.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started = 0, finished = 0;
    for (int i = 0; i < 5; ++i) {
        pool.submit([&, released] {
            ++started;
            released.wait();
            ++finished;
        });
    }
    for (int i = 0; i < 500 && started < 3; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(started, 3);  // the bound holds the other two back
    EXPECT_EQ(pool.thread_count(), 3u);
    release.set_value();
    for (int i = 0; i < 500 && finished < 5; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(finished, 5);
    EXPECT_TRUE(reaches_thread_count(pool, 0));
}

TEST(HandlerPool, ShutdownDropsQueuedTasksAndLeavesBusyOnesBehind) {
    // With a single thread, the second task has to stay queued while the first one blocks.
    auto pool = std::make_unique<HandlerPool>(1, 10s);
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> queued_ran = false;
    pool->submit([&entered, released] {
        entered.set_value();
        released.wait();
    });
    pool->submit([&queued_ran] { queued_ran = true; });
    // Shutdown must find the first task already running, or it could be dropped as a queued one.
    entered.get_future().wait();
    pool->shutdown(50ms);  // returns although the first task is still blocked
    pool.reset();
    release.set_value();
    // Gives the released thread time in which it would have run the queued task, had that been
    // kept.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(queued_ran);
}

}  // namespace
}  // namespace tbn::http
