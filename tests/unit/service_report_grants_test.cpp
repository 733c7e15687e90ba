// The reports granted to a role or a user: a replacement is checked whole before it changes
// anything and drops repeats.
#include <gtest/gtest.h>

#include <algorithm>

#include "auth_test_env.h"
#include "service/report_grants.h"
#include "service_checks.h"

namespace tbn::service {
namespace {

using testing::expect_error;

// Replaces the reports granted to a role or a user and reads them back through the same service,
// so a wrong or partial replacement shows in the next read. Reports are inserted by SQL and the
// holders are real roles and users, while 999 stands for an id that does not exist.
class ServiceReportGrants : public testing::ConfigDbFixture {
  protected:
    std::int64_t add_report(const std::string& name) {
        auto guard = db();
        EXPECT_TRUE(guard.execute(
            "INSERT INTO report_templates(name,file_name,file_path) VALUES (?1,'t.txt','/t')",
            {name}));
        return guard.last_insert_id();
    }
    std::vector<std::int64_t> granted(GrantHolder holder, std::int64_t id) {
        return granted_reports(*shared_, holder, id).value();
    }
};

TEST_F(ServiceReportGrants, AReplacementDropsRepeats) {
    const auto a = add_report("a"), b = add_report("b");
    const auto viewer = role_id("viewer");
    ASSERT_TRUE(replace_granted_reports(*shared_, GrantHolder::Role, viewer, {b, a, b}));
    auto ids = granted(GrantHolder::Role, viewer);
    // Sorted because the order of the grants is not part of this check; a was added first and has
    // the lower id.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector{a, b}));
    // An empty list is a valid replacement and takes all grants away.
    ASSERT_TRUE(replace_granted_reports(*shared_, GrantHolder::Role, viewer, {}));
    EXPECT_TRUE(granted(GrantHolder::Role, viewer).empty());
}

TEST_F(ServiceReportGrants, ARefusedReplacementChangesNothing) {
    const auto a = add_report("a");
    const auto user = add_user("ann", role_id("viewer"));
    ASSERT_TRUE(replace_granted_reports(*shared_, GrantHolder::User, user, {a}));
    // The known report stands before the unknown one, and the whole list is still refused.
    expect_error(replace_granted_reports(*shared_, GrantHolder::User, user, {a, 999}),
                 ErrorKind::Refused, "Report 999 not found");
    expect_error(replace_granted_reports(*shared_, GrantHolder::User, 999, {a}),
                 ErrorKind::NotFound, "User not found");
    expect_error(replace_granted_reports(*shared_, GrantHolder::Role, 999, {a}),
                 ErrorKind::NotFound, "Role not found");
    EXPECT_EQ(granted(GrantHolder::User, user), std::vector{a});
}

TEST_F(ServiceReportGrants, OnlyAnUnknownRoleIsRefusedOnRead) {
    expect_error(testing::outcome(granted_reports(*shared_, GrantHolder::Role, 999)),
                 ErrorKind::NotFound, "Role not found");
    // Reading an unknown user gives an empty list, although replacing that user's grants is
    // refused.
    EXPECT_TRUE(granted(GrantHolder::User, 999).empty());
}

}  // namespace
}  // namespace tbn::service
