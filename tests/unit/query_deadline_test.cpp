#include "service/query_deadline.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tbn {
namespace {

using service::RunningLimit;

TEST(RunningLimit, RefusesPastItsMostAndTakesAgainOnceASlotIsGiven) {
    RunningLimit limit(3);
    std::vector<RunningLimit::Slot> held;
    for (int i = 0; i < 3; ++i) {
        auto slot = limit.take();
        ASSERT_TRUE(slot) << i;
        held.push_back(std::move(*slot));
    }
    EXPECT_FALSE(limit.take());
    // A moved-from slot gives nothing back; the moved one does, from another thread too.
    RunningLimit::Slot moved(std::move(held.back()));
    held.pop_back();
    EXPECT_FALSE(limit.take());
    std::thread([slot = std::move(moved)] {}).join();
    auto again = limit.take();
    EXPECT_TRUE(again);
    EXPECT_FALSE(limit.take());
}

}  // namespace
}  // namespace tbn
