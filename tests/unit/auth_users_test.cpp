/*
 * Checks how users are loaded from the configuration database together with their role, and how
 * permissions are decided from the loaded user. The database tests insert rows through the fixture
 * and read them back by id or by name; the permission tests build an AuthUser in memory and need
 * no database. Unreadable permissions must shrink to none, while a missing or unreadable user row
 * is an error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/request_auth.h"
#include "auth/users.h"
#include "auth_test_env.h"

namespace tbn {
namespace {

using ::testing::ElementsAre;

class AuthUsers : public testing::ConfigDbFixture {
  protected:
    // Each lookup holds the lock for itself alone, as a request's does.
    Result<store::AuthUser> by_id(std::int64_t id) {
        auto guard = db();
        return store::load_auth_user(guard, id);
    }
    Result<store::AuthUser> by_name(std::string_view username) {
        auto guard = db();
        return store::find_user_id_by_username(guard, username);
    }
};

// Builds an active user with just the fields that the permission checks are tested on.
store::AuthUser user_with(bool superuser, std::vector<std::string> permissions) {
    store::AuthUser user;
    user.is_active = true;
    user.is_superuser = superuser;
    user.permissions = std::move(permissions);
    return user;
}

TEST_F(AuthUsers, LoadsUserWithRoleDisplayNameAndPermissions) {
    const auto id = add_user("ann", role_id("operator"), true, false);
    const auto user = by_id(id);
    ASSERT_TRUE(user) << user.error().message;
    EXPECT_EQ(user->id, id);
    EXPECT_EQ(user->username, "ann");
    EXPECT_EQ(user->display_name, "Name of ann");
    EXPECT_EQ(user->password_hash, "h");
    EXPECT_EQ(user->role_id, role_id("operator"));
    EXPECT_TRUE(user->is_active);
    EXPECT_FALSE(user->is_superuser);
    EXPECT_EQ(user->role_name, "Operator");
    // The count and the last entry pin the built-in operator role's list and its order; a change
    // to that role has to be repeated here.
    EXPECT_EQ(user->permissions.size(), 8u);
    EXPECT_EQ(user->permissions.back(), "report:run");
}

TEST_F(AuthUsers, MissingRoleGivesEmptyNameAndNoPermissions) {
    // With foreign keys enforced, the insert with role 999 would be rejected. The load must keep a
    // user whose role row is missing, so it can't depend on finding a match.
    ASSERT_TRUE(db().exec_script("PRAGMA foreign_keys=OFF"));
    const auto id = add_user("orphan", 999);
    const auto user = by_id(id);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->role_name, "");
    EXPECT_TRUE(user->permissions.empty());
}

// One bad element voids the whole list: ["report:run",5] grants nothing, not even the readable
// entry. The load itself still succeeds, so the user is known but has no rights.
TEST_F(AuthUsers, PermissionsThatAreNotAnArrayOfStringsReadAsNone) {
    const auto id = add_user("bob", role_id("viewer"));
    for (const char* stored : {"not json", R"({"a":1})", R"(["report:run",5])", "\"report:run\""}) {
        // The guard is a temporary that is released at the end of this statement, before by_id
        // takes the lock again.
        ASSERT_TRUE(db().execute("UPDATE roles SET permissions=?1 WHERE name='viewer'",
                                 {std::string(stored)}));
        const auto user = by_id(id);
        ASSERT_TRUE(user) << stored;
        EXPECT_TRUE(user->permissions.empty()) << stored;
        EXPECT_FALSE(require_permission(*user, "report:run")) << stored;
    }
}

TEST_F(AuthUsers, NoRowOrUnreadableRowIsAnError) {
    EXPECT_FALSE(by_id(12345));
    const auto id = add_user("carl", role_id("viewer"));
    // A NULL in the display name makes the row unreadable, and this is reported as an error
    // instead of being read as an empty name.
    ASSERT_TRUE(db().execute("UPDATE users SET display_name=NULL WHERE id=?1", {id}));
    EXPECT_FALSE(by_id(id));
}

// Finding a user does not mean that the user may log in: inactive ones are returned too, so a
// caller has to look at is_active.
TEST_F(AuthUsers, FindByUsernameIsExactAndKeepsInactiveUsers) {
    const auto id = add_user("Dora", role_id("viewer"), false);
    const auto found = by_name("Dora");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, id);
    EXPECT_FALSE(found->is_active);
    EXPECT_FALSE(by_name("dora"));
    EXPECT_FALSE(by_name("Dora "));
}

// For a superuser the stored permissions count for nothing: any text passes, even with an empty
// list, and the reported list is the fixed one, which leaves out the stored "report:view".
TEST(AuthPermissions, SuperuserPassesAndReportsTheFixedList) {
    store::AuthUser root = user_with(true, {"report:view"});
    EXPECT_TRUE(require_permission(root, "anything:at-all"));
    EXPECT_THAT(effective_permissions(root),
                ElementsAre("datasource:view", "datasource:manage", "dataset:view",
                            "dataset:manage", "user:manage", "role:manage"));
    root.permissions.clear();
    EXPECT_TRUE(require_permission(root, "report:run"));
}

TEST(AuthPermissions, OthersNeedTheExactText) {
    const store::AuthUser viewer = user_with(false, {"report:view", "Report:run"});
    // These differ from the stored texts in case, as a prefix, by a blank at the end and by being
    // empty, so none of them may match.
    for (const char* refused : {"report:run", "report:", "report:view ", ""}) {
        const auto result = require_permission(viewer, refused);
        ASSERT_FALSE(result) << refused;
        EXPECT_EQ(result.error().status, 403);
        EXPECT_EQ(result.error().detail, "Insufficient permissions");
    }
    EXPECT_TRUE(require_permission(viewer, "report:view"));
    EXPECT_THAT(effective_permissions(viewer), ElementsAre("report:view", "Report:run"));
}

}  // namespace
}  // namespace tbn
