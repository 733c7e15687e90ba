// Templates as the browser's routes, the app's report routes, the run and the parameter cache
// use them: who owns one, what each route answers to anyone else, the grants that block a
// delete and the files that go with a row.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "service/param_cache.h"
#include "service/report_runs.h"
#include "service/templates.h"
#include "service_checks.h"
#include "service_records_env.h"

namespace tbn::service {
namespace {

using testing::expect_error;
using testing::outcome;

// Checks who may read, change, run, list and delete a template by calling the service as `owner_`,
// `other_` and the superuser `root_`. add_template writes a real file and a row that names it, and
// grant adds a role's right to it. Ownership decides for the browser's routes and for the app's
// update and delete, while role grants decide what the app lists and runs. The cache keys follow a
// third rule, under which a template with owner 0 is open to others too. Deletes are checked both
// in the table and on disk.
class Templates : public testing::ServiceRecords {
  protected:
    // Gives the update something to write, so that an accepted call is a real change and not an
    // empty one.
    static store::UpdateStatement described() {
        store::UpdateStatement update;
        update.assign("description", std::string("changed"));
        return update;
    }
    // A template of `owner` (NULL when none) whose file exists at `file`.
    std::int64_t add_template(std::optional<std::int64_t> owner,
                              const std::string& file = "t.txt") {
        const auto path = dir_ / file;
        std::ofstream(path) << "{% d %}";
        auto guard = db();
        // Both branches are wrapped in SqlArg because the conditional operator needs one common
        // type for the number and nullptr.
        EXPECT_TRUE(
            guard.execute("INSERT INTO report_templates(name,file_name,file_path,owner_id) "
                          "VALUES ('t',?1,?2,?3)",
                          {file, path.string(), owner ? SqlArg(*owner) : SqlArg(nullptr)}));
        return guard.last_insert_id();
    }
    // Writes the grant straight into the table, so no rule of the service can refuse it.
    void grant(std::int64_t role, std::int64_t report) {
        ASSERT_TRUE(db().execute("INSERT INTO role_reports(role_id,report_id) VALUES (?1,?2)",
                                 {role, report}));
    }
    bool exists(std::int64_t id) {
        return count("SELECT COUNT(*) FROM report_templates WHERE id=?1", id) == 1;
    }
};

// Needs no database: the answer depends only on the user object and the owner number, so this is a
// plain TEST.
TEST(TemplateOwnership, ASuperuserOrTheOwnerAndNoOneElse) {
    store::AuthUser user;
    user.id = 7;
    store::AuthUser root;
    root.id = 1;
    root.is_superuser = true;
    struct Case {
        const char* who;
        const store::AuthUser* user;
        std::int64_t owner;
        bool owns;
    };
    // User 7 matches owner 7 and nothing else. Owner 0 marks a shared template and -1 one whose
    // owner is NULL, so neither matches an ordinary user and both are left to the superuser.
    const Case cases[] = {
        {"owner", &user, 7, true},
        {"another's", &user, 8, false},
        {"shared", &user, 0, false},
        {"stored NULL", &user, -1, false},
        {"superuser, another's", &root, 8, true},
        {"superuser, shared", &root, 0, true},
        {"superuser, stored NULL", &root, -1, true},
    };
    for (const auto& c : cases) EXPECT_EQ(owns_template(*c.user, c.owner), c.owns) << c.who;
}

// Every route of one template answers a caller who does not own it as it answers a missing id,
// each in its own words; the run alone confirms the id and refuses it.
TEST_F(Templates, EachRouteAnswersACallerWhoDoesNotOwnTheTemplate) {
    const auto own = add_template(owner_.id), shared = add_template(0),
               ownerless = add_template(std::nullopt);
    struct Case {
        const char* who;
        const store::AuthUser* user;
        std::int64_t id;
        bool owns;
        // Kept apart from `owns` because the run answers a foreign template and a missing one
        // differently, while the other routes do not.
        bool exists;
    };
    const Case cases[] = {
        {"owner, own", &owner_, own, true, true},
        {"other, owner's", &other_, own, false, true},
        {"owner, shared", &owner_, shared, false, true},
        {"owner, ownerless", &owner_, ownerless, false, true},
        {"superuser, owner's", &root_, own, true, true},
        {"superuser, shared", &root_, shared, true, true},
        {"superuser, ownerless", &root_, ownerless, true, true},
        {"superuser, missing", &root_, 999, false, false},
    };
    for (const auto& c : cases) {
        const auto& user = *c.user;
        // All four calls are made before the first check. The update writes the description in the
        // owned cases, which does not disturb later cases, as those look only at who may have the
        // record.
        const auto reads = {
            outcome(read_template(config(), user, c.id)),
            outcome(template_file(config(), user, c.id)),
            outcome(owned_template_record(config(), user, c.id)),
            outcome(update_template(config(), user, c.id, described())),
        };
        for (const auto& read : reads) {
            if (c.owns) {
                EXPECT_TRUE(read) << c.who;
            } else {
                expect_error(read, ErrorKind::NotFound, "Template not found", c.who);
            }
        }
        // Set up afresh for each case, so no change carries over from the one before.
        store::AppReportChanges renamed;
        renamed.name = "renamed";
        const auto app_update = update_app_report(config(), user, c.id, renamed);
        if (c.owns) {
            EXPECT_TRUE(app_update) << c.who;
        } else {
            expect_error(app_update, ErrorKind::NotFound, "Report not found", c.who);
        }
        // For `other_` and the owner's template this gives Forbidden; for id 999 it gives
        // NotFound, even to the superuser.
        const auto run = outcome(runnable_template(config(), user, c.id));
        if (c.owns) {
            EXPECT_TRUE(run) << c.who;
        } else if (c.exists) {
            expect_error(run, ErrorKind::Forbidden, "You are not allowed to use this template",
                         c.who);
        } else {
            expect_error(run, ErrorKind::NotFound, "Template not found", c.who);
        }
    }
}

TEST_F(Templates, ADeleteWaitsForTheGrantsAndTakesTheFileWithTheRow) {
    const auto id = add_template(owner_.id, "granted.txt");
    const auto file = dir_ / "granted.txt";
    // A single grant to one role is enough to hold the template back, even from its owner.
    grant(2, id);
    expect_error(delete_template(config(), owner_, id), ErrorKind::Refused,
                 "The template is still granted to roles or users; remove those grants before "
                 "deleting it");
    EXPECT_TRUE(exists(id));
    EXPECT_TRUE(std::filesystem::exists(file));
    // The grant is still there, yet `other_` hears NotFound and not the refusal. Ownership is thus
    // decided before the grants, and a stranger learns nothing about them.
    expect_error(delete_template(config(), other_, id), ErrorKind::NotFound, "Template not found");

    // Clears the whole table, which here holds only the grant made above.
    ASSERT_TRUE(db().execute("DELETE FROM role_reports", {}));
    ASSERT_TRUE(delete_template(config(), owner_, id));
    EXPECT_FALSE(exists(id));
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The app's delete leaves a workbook another report still names, and one outside the folder.
TEST_F(Templates, TheAppsDeleteKeepsAWorkbookStillInUse) {
    const auto first = add_template(owner_.id, "shared.xlsx"),
               second = add_template(owner_.id, "shared.xlsx");
    // The second row still names the workbook, so only the first row goes.
    ASSERT_TRUE(delete_app_report(config(), owner_, first, dir_));
    EXPECT_FALSE(exists(first));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "shared.xlsx"));
    // No other row names the workbook now, but it lies in dir_ and not in dir_/elsewhere, so it
    // stays on disk while its row goes.
    ASSERT_TRUE(delete_app_report(config(), owner_, second, dir_ / "elsewhere"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "shared.xlsx"));

    const auto last = add_template(owner_.id, "last.xlsx");
    expect_error(delete_app_report(config(), other_, last, dir_), ErrorKind::NotFound,
                 "Report not found");
    // Now both conditions hold: no other row names the file and it lies in the given folder, so it
    // goes with its row.
    ASSERT_TRUE(delete_app_report(config(), owner_, last, dir_));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "last.xlsx"));
}

// The app lists and runs what the grants of the caller's role name, whoever owns it.
TEST_F(Templates, TheAppFollowsTheGrantsOfTheRole) {
    // Ownership and grants are set against each other: the caller is granted what someone else
    // owns and not what is their own.
    const auto granted = add_template(other_.id), ungranted = add_template(owner_.id);
    // A copy, so that the role set on it does not change `owner_` itself.
    auto viewer = owner_;
    viewer.role_id = 2;
    grant(viewer.role_id, granted);

    auto listed = app_reports_for(config(), viewer);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().id, granted);
    ASSERT_TRUE(app_reports_for(config(), root_));
    // The superuser gets both templates, though the only grant belongs to role 2.
    EXPECT_EQ(app_reports_for(config(), root_)->size(), 2u);

    // The last argument is the text used when the id does not exist, so each route can answer in
    // its own words.
    EXPECT_TRUE(granted_report(config(), viewer, granted, "Report not found"));
    expect_error(outcome(granted_report(config(), viewer, ungranted, "Report not found")),
                 ErrorKind::Forbidden, "Insufficient permissions");
    expect_error(outcome(granted_report(config(), root_, 999, "Report not found")),
                 ErrorKind::NotFound, "Report not found");
    EXPECT_TRUE(granted_report(config(), root_, ungranted, "Template not found"));
}

// A cache key belongs to whoever may use the record it spells exactly; the templates follow the
// record rule here, so a shared one is everyone's.
TEST_F(Templates, ACacheKeyBelongsToWhoMayUseItsRecord) {
    const auto own = add_template(owner_.id), shared = add_template(0);
    // The dataset's source has owner 0 but the dataset itself belongs to `owner_`, and the
    // dataset's owner is what decides below.
    const auto dataset = add_dataset(add_source(0), owner_.id);
    const auto id = [](std::int64_t value) { return std::to_string(value); };
    struct Case {
        const store::AuthUser* user;
        std::string key;
        bool allowed;
    };
    // If `own` is 1, the key "1" belongs to its owner and the superuser. "01" and "1 " are other
    // texts that spell no record, so `other_` may use them, as with "999" and the empty key. The
    // prefix "ds_" turns to datasets, where "ds_0" before the id again names none.
    const Case cases[] = {
        {&owner_, id(own), true},
        {&other_, id(own), false},
        {&root_, id(own), true},
        {&other_, id(shared), true},
        {&other_, "0" + id(own), true},  // no record's key as a run writes it
        {&other_, id(own) + " ", true},
        {&other_, "999", true},
        {&other_, "ds_" + id(dataset), false},
        {&owner_, "ds_" + id(dataset), true},
        {&other_, "ds_0" + id(dataset), true},
        {&other_, "", true},
    };
    for (const auto& c : cases) {
        // The quotes in the message make a trailing space or an empty key visible.
        EXPECT_EQ(may_use_cache_key(config(), *c.user, c.key), c.allowed) << "'" << c.key << "'";
    }
}

}  // namespace
}  // namespace tbn::service
