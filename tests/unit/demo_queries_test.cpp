// The demo's datasets as they are seeded: each of both editions carries its own query.
#include "store/demo_queries.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "demo/demo_specs.h"

namespace {

using namespace tbn::demo;

TEST(DemoQueries, EveryDatasetOfBothEditionsHasItsOwnQuery) {
    for (bool english : {true, false}) {
        std::set<std::string_view> queries;
        for (const auto& spec : demo_dataset_specs(english)) {
            EXPECT_TRUE(spec.query_sql.starts_with("SELECT ")) << spec.name;
            EXPECT_TRUE(queries.insert(spec.query_sql).second) << spec.name;
        }
        EXPECT_EQ(queries.size(), 17u);
    }
    EXPECT_EQ(tbn::store::demo_dataset_query("employees"), "");
}

}  // namespace
