/*
 * Follows report tasks through the registry: they are added, marked running and finishing,
 * finished with a result or an error, and read back singly or as a list. Most checks go through
 * the JSON form, which pins status, progress and the order of the keys. The last test hands the
 * registry the work itself and checks that exceptions end up in the task.
 */
#include "api/task_registry.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tbn::api {
namespace {

// Sets only the id and the owner, so status and progress keep the defaults that a new task starts
// with.
ReportTask task(std::string id, std::int64_t owner = 1) {
    ReportTask t;
    t.task_id = std::move(id);
    t.owner_id = owner;
    return t;
}

// The owner is not part of the form that is sent out.
TEST(TaskRegistry, NewTaskJsonForm) {
    EXPECT_EQ(task_to_json(task("abc")).dump(),
              R"({"task_id":"abc","status":"pending","progress":0,"result":null,"error":null})");
}

TEST(TaskRegistry, ListsTheNewestOldestFirst) {
    TaskRegistry registry;
    EXPECT_TRUE(registry.list_recent_tasks(50).empty());
    // Of ids 1 to 60 the newest 50 are 11 to 60; a limit of 3 leaves 58, 59 and 60.
    for (int i = 1; i <= 60; ++i) registry.add_task(task(std::to_string(i)));
    auto recent = registry.list_recent_tasks(50);
    ASSERT_EQ(recent.size(), 50u);
    EXPECT_EQ(recent.front()["task_id"], "11");
    EXPECT_EQ(recent.back()["task_id"], "60");
    EXPECT_EQ(registry.list_recent_tasks(3).front()["task_id"], "58");
}

TEST(TaskRegistry, ListCanBeLimitedToOneOwner) {
    TaskRegistry registry;
    // Odd ids belong to owner 1 and even ones to owner 0. The owner is applied before the limit:
    // taking the newest two first would leave only task 5, not 3 and 5.
    for (int i = 1; i <= 6; ++i) registry.add_task(task(std::to_string(i), i % 2));
    auto mine = registry.list_recent_tasks(2, 1);
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0]["task_id"], "3");
    EXPECT_EQ(mine[1]["task_id"], "5");
}

TEST(TaskRegistry, LifecycleUpdates) {
    TaskRegistry registry;
    registry.add_task(task("a"));
    registry.add_task(task("b"));
    registry.add_task(task("c"));
    EXPECT_FALSE(registry.get_task("zzz"));

    registry.mark_task_running("a");
    registry.mark_task_finishing("a");
    // A failure keeps the progress reached so far, here the 90 set by the finishing mark.
    registry.finish_task("a", TaskOutcomeError{"boom"});
    auto a = task_to_json(*registry.get_task("a"));
    EXPECT_EQ(a.dump(),
              R"({"task_id":"a","status":"failed","progress":90,"result":null,"error":"boom"})");

    // A task may finish without ever being marked running; success sets the progress to 100.
    registry.finish_task("b", nlohmann::ordered_json{{"download_url", "/x"}, {"file_name", "x"}});
    auto b = task_to_json(*registry.get_task("b"));
    EXPECT_EQ(b["status"], "completed");
    EXPECT_EQ(b["progress"], 100);
    EXPECT_EQ(b["result"]["file_name"], "x");

    registry.mark_task_running("c");
    EXPECT_EQ(task_to_json(*registry.get_task("c")).dump(),
              R"({"task_id":"c","status":"running","progress":10,"result":null,"error":null})");

    registry.mark_task_running("nope");  // unknown ids change nothing
    EXPECT_EQ(registry.list_recent_tasks(10).size(), 3u);
}

TEST(TaskRegistry, WorkThatThrowsFailsItsTaskInsteadOfEscaping) {
    TaskRegistry registry;
    registry.add_task(task("e"));
    registry.add_task(task("f"));
    registry.add_task(task("g"));
    registry.finish_task_from("e", []() -> TaskOutcome { throw std::runtime_error("disk gone"); });
    // A thrown value that is no std::exception carries no text, so the error stays without a
    // detail.
    registry.finish_task_from("f", []() -> TaskOutcome { throw 42; });
    registry.finish_task_from("g", [] { return TaskOutcome(nlohmann::ordered_json{{"k", 1}}); });
    const auto e = *registry.get_task("e");
    EXPECT_EQ(e.status, "failed");
    EXPECT_EQ(e.error, "Unexpected error: disk gone");
    EXPECT_EQ(registry.get_task("f")->error, "Unexpected error");
    EXPECT_EQ(registry.get_task("g")->status, "completed");
}

}  // namespace
}  // namespace tbn::api
