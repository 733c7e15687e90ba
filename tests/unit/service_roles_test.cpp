// The administration of roles that the browser's and the app's routes share: name clashes,
// the built-in roles that stay, users that block a delete, and report grants that block a
// browser delete but go with an app delete.
#include <gtest/gtest.h>

#include "auth_test_env.h"
#include "service/roles.h"
#include "service_checks.h"
#include "store/rows.h"

namespace tbn::service {
namespace {

using testing::expect_error;
using testing::outcome;
// Runs role creation, update, deletion and listing against the fixture's config database and
// passes kBrowserRoles or kAppRoles to choose whose rules apply. Roles come from create_role,
// often through custom_role, and grants are inserted with plain SQL. Service calls go through
// `*shared_`, and count then reads the tables back, so what a call answers and what it stored are
// checked separately. Where one role faces both families' deletes, the browser's comes first,
// because the app's delete removes the row that both need.
class ServiceRoles : public testing::ConfigDbFixture {
  protected:
    // The result is dereferenced unchecked, so the statement has to yield a row; COUNT(*) does
    // even when nothing matches. The statement must use ?1, since the id is bound in each call.
    std::int64_t count(const std::string& sql, std::int64_t id) { return *query_int(sql, {id}); }
    // Goes through the service, not an INSERT, so "auditor" gets the display name "Shown auditor"
    // as a route would store it. A failed creation is recorded and answers 0, which keeps the
    // error from being dereferenced.
    std::int64_t custom_role(const std::string& name) {
        auto role = create_role(*shared_, {name, "Shown " + name, "", "[]"}, kBrowserRoles);
        EXPECT_TRUE(role) << name;
        return role ? role->id : 0;
    }
    // Returns void because ASSERT_TRUE leaves the function with a bare return. The caller carries
    // on after such a failure.
    void grant_report(std::int64_t role_id) {
        auto guard = db();
        ASSERT_TRUE(guard.execute(
            "INSERT INTO report_templates(name,file_name,file_path) VALUES ('t','t.txt','/t')"));
        // The arguments are evaluated before this insert runs, so last_insert_id still names the
        // template written just above. Both inserts share one guard for that reason.
        ASSERT_TRUE(guard.execute("INSERT INTO role_reports(role_id,report_id) VALUES (?1,?2)",
                                  {role_id, guard.last_insert_id()}));
    }
};

// Only the description is set; the other fields keep their defaults, so an update built from this
// touches one column.
RoleChanges described(std::string description) {
    RoleChanges changes;
    changes.description = std::move(description);
    return changes;
}

TEST_F(ServiceRoles, CreationAnswersTheStoredRole) {
    // The permissions travel as JSON text and come back as a list. "x" survives next to
    // "report:view", so the list is not filtered.
    const auto role = create_role(
        *shared_, {"auditor", "Auditor", "Reads logs", R"(["report:view","x"])"}, kBrowserRoles);
    ASSERT_TRUE(role);
    EXPECT_EQ(role->name, "auditor");
    EXPECT_EQ(role->display_name, "Auditor");
    EXPECT_EQ(role->description, "Reads logs");
    EXPECT_EQ(role->permissions, (std::vector<std::string>{"report:view", "x"}));
    EXPECT_FALSE(role->is_system);
    // The app takes the name without its surrounding white space.
    const auto trimmed = create_role(*shared_, {" \t clerk \n", "", "", "{}"}, kAppRoles);
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(trimmed->name, "clerk");
    // "{}" is valid JSON but no array, and it reads as no permissions instead of being refused.
    EXPECT_TRUE(trimmed->permissions.empty());
    // The browser takes it as sent, the empty name once.
    ASSERT_TRUE(create_role(*shared_, {" clerk ", "", "", "[]"}, kBrowserRoles));
    // The name " clerk " could be added beside the stored "clerk" because the browser's name is
    // compared untrimmed.
    ASSERT_TRUE(create_role(*shared_, {"", "", "", "[]"}, kBrowserRoles));
    // Names differing in case are different roles.
    ASSERT_TRUE(create_role(*shared_, {"Auditor", "", "", "[]"}, kAppRoles));
}

TEST_F(ServiceRoles, CreationRefusalsWriteNothing) {
    custom_role("auditor");
    struct Case {
        std::string name;
        const RoleRules* rules;
        std::string message;
    };
    // The app trims before it checks: "  auditor " becomes "auditor" and clashes, while " \t\n"
    // becomes empty and gets the empty-name refusal.
    const Case cases[] = {
        {"auditor", &kBrowserRoles, "Role name already exists"},
        {"admin", &kAppRoles, "Role name already exists"},
        {"  auditor ", &kAppRoles, "Role name already exists"},
        {"", &kAppRoles, "Role name cannot be empty"},
        {" \t\n", &kAppRoles, "Role name cannot be empty"},
    };
    // The helper needs a parameter to bind, so id>0 stands in for counting the whole table.
    const auto roles = count("SELECT COUNT(*) FROM roles WHERE id>?1", 0);
    for (const auto& c : cases) {
        expect_error(outcome(create_role(*shared_, {c.name, "", "", "[]"}, *c.rules)),
                     ErrorKind::Refused, c.message, c.name);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM roles WHERE id>?1", 0), roles);
}

TEST_F(ServiceRoles, UpdatesWriteWhatTheyCarry) {
    const auto id = custom_role("auditor");
    // A change that carries nothing is accepted and answers the role as stored.
    auto unchanged = update_role(*shared_, id, {});
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->display_name, "Shown auditor");
    // A field has three states: left out it keeps its column, nullptr writes NULL, and a string
    // writes that text.
    auto changed = update_role(*shared_, id,
                               {.display_name = nullptr,
                                .description = std::string("Now described"),
                                .permissions = std::string(R"(["user:manage"])")});
    ASSERT_TRUE(changed);
    // A NULL display name shows the name.
    EXPECT_EQ(changed->display_name, "auditor");
    EXPECT_EQ(changed->description, "Now described");
    EXPECT_EQ(changed->permissions, std::vector<std::string>{"user:manage"});
    // Built-in roles change like any other.
    ASSERT_TRUE(update_role(*shared_, role_id("admin"), described("d")));
    expect_error(outcome(update_role(*shared_, 99999, described("x"))), ErrorKind::NotFound,
                 "Role not found");
}

TEST_F(ServiceRoles, BuiltInRolesAndHeldRolesStay) {
    for (const char* builtin : {"admin", "operator", "viewer"}) {
        for (const auto* rules : {&kBrowserRoles, &kAppRoles}) {
            expect_error(delete_role(*shared_, role_id(builtin), *rules), ErrorKind::Refused,
                         "Built-in system role cannot be deleted", builtin);
        }
    }
    const auto held = custom_role("held");
    // Two holders, so that the number in the refusal is seen to be the real count.
    add_user("one", held);
    add_user("two", held);
    for (const auto* rules : {&kBrowserRoles, &kAppRoles}) {
        expect_error(delete_role(*shared_, held, *rules), ErrorKind::Refused,
                     "This role still has 2 users. Reassign them first.");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM roles WHERE id=?1", held), 1);
    for (const auto* rules : {&kBrowserRoles, &kAppRoles}) {
        // Deleting an id that does not exist is an error in both families, not a silent success.
        expect_error(delete_role(*shared_, 99999, *rules), ErrorKind::NotFound, "Role not found");
    }
}

TEST_F(ServiceRoles, ReportGrantsBlockABrowserDeleteAndGoWithAnAppDelete) {
    const auto id = custom_role("granted");
    grant_report(id);
    expect_error(delete_role(*shared_, id, kBrowserRoles), ErrorKind::Refused,
                 "This role still has 1 report grants. Remove them first.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM role_reports WHERE role_id=?1", id), 1);
    // The refused browser delete left role and grant in place, so this call has both to remove.
    ASSERT_TRUE(delete_role(*shared_, id, kAppRoles));
    EXPECT_EQ(count("SELECT COUNT(*) FROM roles WHERE id=?1", id), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM role_reports WHERE role_id=?1", id), 0);
    // A role nothing refers to goes in the browser too.
    const auto free = custom_role("free");
    ASSERT_TRUE(delete_role(*shared_, free, kBrowserRoles));
    EXPECT_EQ(count("SELECT COUNT(*) FROM roles WHERE id=?1", free), 0);
}

TEST_F(ServiceRoles, ListsAndTheAppDetail) {
    const auto id = custom_role("auditor");
    add_user("one", id);
    const auto browser = list_roles(*shared_);
    const auto app = list_app_roles(*shared_);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(app);
    // Three built-in roles and "auditor" make 4. ASSERT is needed because back() on an empty list
    // is undefined.
    ASSERT_EQ(browser->size(), 4u);
    ASSERT_EQ(app->size(), 4u);
    EXPECT_EQ(browser->back().name, "auditor");
    EXPECT_EQ(app->back().user_count, 1);
    const auto detail = load_app_role(*shared_, id);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->display_name, "Shown auditor");
    // The app's detail holds the mark as an integer, where the role answered by create_role has a
    // boolean.
    EXPECT_EQ(detail->is_system, 0);
    expect_error(outcome(load_app_role(*shared_, 99999)), ErrorKind::NotFound, "Role not found");
}

}  // namespace
}  // namespace tbn::service
