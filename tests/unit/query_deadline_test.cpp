#include "service/query_deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stop_token>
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

// A full server is waited on, until a slot is given back, the wait passes or the stop; a taken
// share is refused at once, never waited on.
TEST(RunningLimit, TakingWaitsForAFullServerButNotForATakenShare) {
    using Refusal = RunningLimit::Refusal;
    const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
    RunningLimit limit(2, 1);
    auto first = limit.take(1);
    auto second = limit.take(2);
    ASSERT_TRUE(first && second);
    auto own = limit.take_waiting(1, far, {});
    ASSERT_FALSE(own);
    EXPECT_EQ(own.error(), Refusal::ShareTaken);
    auto passed = limit.take_waiting(3, std::chrono::steady_clock::now(), {});
    ASSERT_FALSE(passed);
    EXPECT_EQ(passed.error(), Refusal::Full);
    std::stop_source left;
    left.request_stop();
    auto gone = limit.take_waiting(3, far, left.get_token());
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), Refusal::Full);
    // Given back on another thread while caller 3 waits: his wait ends with the slot.
    std::optional<RunningLimit::Slot> held(std::move(*second));
    std::thread giver([&] { held.reset(); });
    auto waited = limit.take_waiting(3, far, {});
    giver.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(limit.refusal_text(Refusal::Full),
              "2 queries are running already, the most the server runs at once; try again when "
              "one has finished");
}

TEST(RunningLimit, RunsItsIdleHookWhenTheLastSlotIsGivenBack) {
    int idle = 0;
    RunningLimit limit(2, 2, "runs", [&] { ++idle; });
    {
        auto a = limit.take(1);
        auto b = limit.take(1);
        ASSERT_TRUE(a && b);
        std::optional<RunningLimit::Slot> first(std::move(*a));
        first.reset();
        EXPECT_EQ(idle, 0);
    }
    EXPECT_EQ(idle, 1);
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
