#include "service/query_deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace tbn {
namespace {

using service::RunDeadline;
using service::RunningLimit;

TEST(RunningLimit, RefusesPastItsMostAndTakesAgainOnceASlotIsGiven) {
    RunningLimit limit(3, 3);
    std::vector<RunningLimit::Slot> held;
    for (int i = 0; i < 3; ++i) {
        auto slot = limit.take(7);
        ASSERT_TRUE(slot) << i;
        held.push_back(std::move(*slot));
    }
    EXPECT_FALSE(limit.take(7));
    // A moved-from slot gives nothing back; the moved one does, from another thread too.
    RunningLimit::Slot moved(std::move(held.back()));
    held.pop_back();
    EXPECT_FALSE(limit.take(7));
    std::thread([slot = std::move(moved)] {}).join();
    auto again = limit.take(7);
    EXPECT_TRUE(again);
    EXPECT_FALSE(limit.take(7));
}

// One caller's share leaves room for the others; the whole is still bounded, and a caller past
// his share is told so even when the whole is taken too.
TEST(RunningLimit, OneCallerHoldsAtMostHisShare) {
    using Refusal = RunningLimit::Refusal;
    RunningLimit limit(4, 2);
    std::vector<std::optional<RunningLimit::Slot>> held;
    const auto take = [&](std::int64_t caller) -> std::optional<Refusal> {
        auto slot = limit.take(caller);
        if (!slot) return slot.error();
        held.push_back(std::move(*slot));
        return std::nullopt;
    };
    struct Step {
        std::int64_t caller;
        std::optional<Refusal> refusal;
    };
    const Step steps[] = {{1, std::nullopt},  {1, std::nullopt},       {1, Refusal::ShareTaken},
                          {2, std::nullopt},  {3, std::nullopt},       {4, Refusal::Full},
                          {3, Refusal::Full}, {1, Refusal::ShareTaken}};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(take(steps[i].caller), steps[i].refusal) << "step " << i;
    }
    // The first of caller 1's slots goes: he and everyone else may take one again.
    held[0].reset();
    EXPECT_EQ(take(4), std::nullopt);
    EXPECT_EQ(take(1), Refusal::Full);
    held[1].reset();
    EXPECT_EQ(take(1), std::nullopt);
}

TEST(RunDeadline, StopsTheStatementRunningWhenItPasses) {
    auto deadline = RunDeadline::start(1);
    ASSERT_TRUE(deadline) << deadline.error().message;
    const auto started = std::chrono::steady_clock::now();
    // Never ends unless stopped.
    auto frame = run_query(SqliteSource{":memory:", {}},
                           "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                           "SELECT count(*) FROM c",
                           {}, (*deadline)->stop());
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error().message, "interrupted");
    EXPECT_TRUE((*deadline)->passed());
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(950));
    EXPECT_EQ((*deadline)->text(),
              "Report run timeout (exceeded 1 seconds). Increase the run timeout in Settings or "
              "optimize the SQL.");
}

TEST(RunDeadline, ARunThatEndsFirstIsNeverStopped) {
    auto deadline = RunDeadline::start(3600);
    ASSERT_TRUE(deadline) << deadline.error().message;
    EXPECT_FALSE((*deadline)->passed());
    deadline->reset();  // returns at once: the clock thread is woken, not waited out
}

}  // namespace
}  // namespace tbn
