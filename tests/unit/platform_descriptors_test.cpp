/*
 * Pins how many connections connection_budget_of allows under a descriptor limit, with the rest
 * kept back for files.
 */
#include <gtest/gtest.h>

#include "platform/descriptors.h"

namespace tbn {
namespace {

TEST(ConnectionBudget, LeavesDescriptorsForFiles) {
    struct Case {
        std::size_t limit, budget;
    };
    // The rows fit keeping back a quarter of the limit, but at least 32, and granting at least one
    // connection: 1024 - 256 = 768, 100 - 32 = 68, and 0 still gives 1.
    const Case cases[] = {{1024, 768}, {128, 96}, {100, 68},        {33, 1},
                          {1, 1},      {0, 1},    {1048576, 786432}};
    for (const auto& c : cases)
        EXPECT_EQ(platform::connection_budget_of(c.limit), c.budget) << c.limit;
}

}  // namespace
}  // namespace tbn
