// The administration of accounts that the browser's and the app's routes share: the server
// keeps an active Super Administrator whoever asks (the account itself included), only a
// superuser touches a superuser's account, names and roles are checked, and report grants
// block a browser delete but go with an app delete.
#include <gtest/gtest.h>

#include "auth/passwords.h"
#include "auth_test_env.h"
#include "service/users.h"
#include "service_checks.h"
#include "store/rows.h"

namespace tbn::service {
namespace {

using testing::expect_error;
// Drives the account service as a superuser, as a plain account manager and as accounts acting on
// themselves, under kBrowserAccounts or kAppAccounts. SetUp stores one active Super Administrator
// and keeps it as `root_`, the usual caller. Tests make further accounts, call the service with
// that caller and a target id, and compare the target's row before and after. The two families
// differ in what marks a superuser: the browser derives the flag from the role, the app takes it
// as sent. A caller object is a copy of the row as loaded, so tests load a new one when another
// account has to act.
constexpr std::string_view kLastOnUpdate =
    "Cannot disable or demote the last active Super Administrator";
// Both families must answer with the same words, so the tests share one copy of each text.
constexpr std::string_view kLastOnDelete = "Cannot delete the last active Super Administrator";

// The columns of `users` that an update can write, compared as a whole. A refused update that
// still changed one of them would show up as unequal rows.
struct Row {
    std::string display_name, password_hash;
    std::int64_t role_id = 0, is_active = 0, is_superuser = 0;
    // Compares member by member, and also serves the optional that row returns, where two absent
    // rows are equal.
    bool operator==(const Row&) const = default;
};

class ServiceUsers : public testing::ConfigDbFixture {
  protected:
    void SetUp() override {
        // The base must run first, since the role lookup and the insert need its database. The
        // last two arguments of add_user are the active mark and the superuser flag, in that
        // order.
        ConfigDbFixture::SetUp();
        root_ = caller(add_user("root", role_id("admin"), true, true));
    }
    // Reads the account as the service would see a signed-in user. The result is a snapshot: a
    // later change to the row does not reach it. The id must exist, because the optional is
    // dereferenced unchecked.
    store::AuthUser caller(std::int64_t id) {
        auto guard = db();
        return *store::load_auth_user(guard, id);
    }
    // Answers nothing for a missing id, so the same helper shows both that an account is gone and
    // what it holds.
    std::optional<Row> row(std::int64_t id) {
        auto guard = db();
        // The columns are read by position below, so their order here has to match the order of
        // the members of Row.
        auto statement = guard.prepare(
            "SELECT display_name,password_hash,role_id,is_active,is_superuser FROM users WHERE "
            "id=?1");
        EXPECT_TRUE(statement);
        statement->bind(1, id);
        // The star opens the result of the step; the value inside tells whether there was a row.
        if (!*statement->step()) return std::nullopt;
        return Row{statement->text(0), statement->text(1), statement->int64(2), statement->int64(3),
                   statement->int64(4)};
    }
    std::int64_t count(const std::string& sql) { return *query_int(sql); }
    // Adds a new template on each call, so calling it twice for one user gives two separate grants
    // and not a duplicate.
    std::int64_t grant_report(std::int64_t user_id) {
        auto guard = db();
        EXPECT_TRUE(guard.execute(
            "INSERT INTO report_templates(name,file_name,file_path) VALUES ('t','t.txt','/t')"));
        // Read before the next insert, which would replace it with the id of the grant.
        const auto report = guard.last_insert_id();
        EXPECT_TRUE(guard.execute("INSERT INTO user_reports(user_id,report_id) VALUES (?1,?2)",
                                  {user_id, report}));
        return report;
    }
    // A holder of `user:manage` who is no superuser.
    store::AuthUser manager() {
        // The role has to be in the table before role_id looks it up by name on the next line.
        EXPECT_TRUE(
            db().execute("INSERT INTO roles(name,permissions) VALUES "
                         "('keeper','[\"user:manage\"]')"));
        return caller(add_user("keeper", role_id("keeper")));
    }
    store::AuthUser root_;
};

// ---- the last active Super Administrator ------------------------------------------------------

TEST_F(ServiceUsers, TheLastActiveSuperAdministratorStaysWhoeverAsks) {
    const auto root = root_.id;
    // An inactive superuser and a role without the flag are no stand-ins in either family.
    add_user("dormant", role_id("admin"), false, true);
    // Taken after the set-up and before the first refused call, so one comparison at the end
    // covers them all.
    const auto before = row(root);
    struct Case {
        const char* label;
        AccountChanges changes;
        const AccountRules* rules;
    };
    // A field left out of the braces is not part of the change. In the browser, losing either the
    // active mark or the admin role is enough to be refused, even when `is_active = true` is sent
    // along. In the app clearing the flag is enough, even when the admin role is sent with it.
    const Case cases[] = {
        {"browser disable", {.is_active = false}, &kBrowserAccounts},
        {"browser demote", {.role_id = role_id("viewer")}, &kBrowserAccounts},
        {"browser demote, kept active",
         {.display_name = "x", .role_id = role_id("operator"), .is_active = true},
         &kBrowserAccounts},
        {"app flag cleared", {.is_superuser = false}, &kAppAccounts},
        {"app flag cleared, role kept",
         {.role_id = role_id("admin"), .is_superuser = false},
         &kAppAccounts},
    };
    for (const auto& c : cases) {
        // `root_` is caller and target at once: its own wish does not override the rule.
        expect_error(update_account(*shared_, root_, root, c.changes, *c.rules), ErrorKind::Refused,
                     kLastOnUpdate, c.label);
    }
    for (const auto* rules : {&kBrowserAccounts, &kAppAccounts}) {
        expect_error(delete_account(*shared_, root_, root, *rules), ErrorKind::Refused,
                     kLastOnDelete);
    }
    // The third case also carried the display name "x"; that it is missing here shows that a
    // refused change is dropped whole.
    EXPECT_EQ(row(root), before);
    // What keeps the account a Super Administrator passes.
    EXPECT_TRUE(update_account(*shared_, root_, root, {.is_active = true}, kBrowserAccounts));
    // A change of display name alone is not held up, although this is the last such account.
    EXPECT_TRUE(update_account(*shared_, root_, root, {.display_name = "Root"}, kAppAccounts));
    EXPECT_TRUE(update_account(*shared_, root_, root, {.is_superuser = true}, kAppAccounts));
}

TEST_F(ServiceUsers, EachFamilyCountsTheOtherSuperAdministratorsByItsMark) {
    const auto root = root_.id;
    // A flagged account of another role: a superuser to the app, not to the browser's rule.
    const auto flagged = add_user("flagged", role_id("operator"), true, true);
    expect_error(update_account(*shared_, root_, root, {.is_active = false}, kBrowserAccounts),
                 ErrorKind::Refused, kLastOnUpdate);
    // Passes because `flagged` still has the flag. It leaves `root` with the admin role but no
    // flag, which the rest of the test builds on.
    EXPECT_TRUE(update_account(*shared_, root_, root, {.is_superuser = false}, kAppAccounts));
    // Now `flagged` holds the last flag: the app keeps it.
    const auto as_flagged = caller(flagged);
    expect_error(delete_account(*shared_, as_flagged, flagged, kAppAccounts), ErrorKind::Refused,
                 kLastOnDelete);
    expect_error(
        update_account(*shared_, as_flagged, flagged, {.is_superuser = false}, kAppAccounts),
        ErrorKind::Refused, kLastOnUpdate);
    // The role "admin" without the flag passes no check, so it keeps no server administrable:
    // the browser may not take the last flag away either.
    expect_error(update_account(*shared_, as_flagged, flagged, {.role_id = role_id("viewer")},
                                kBrowserAccounts),
                 ErrorKind::Refused, kLastOnUpdate);
    // Moving to "viewer" would have cleared the flag along with the role, so the refusal has to
    // come before the write.
    EXPECT_EQ(row(flagged)->is_superuser, 1);
}

TEST_F(ServiceUsers, AnotherActiveSuperAdministratorLetsTheAccountGoItself) {
    const auto root = root_.id;
    // Has both the admin role and the flag, so it counts as another Super Administrator in either
    // family.
    const auto second = add_user("second", role_id("admin"), true, true);
    // The account disables, then deletes, itself while another one stays.
    EXPECT_TRUE(update_account(*shared_, root_, root, {.is_active = false}, kBrowserAccounts));
    EXPECT_EQ(row(root)->is_active, 0);
    // The first account is inactive by now, so the second has to do the asking from here on.
    const auto as_second = caller(second);
    expect_error(delete_account(*shared_, as_second, second, kBrowserAccounts), ErrorKind::Refused,
                 kLastOnDelete);
    // Brings the count of active Super Administrators back to two, without which the delete on the
    // next line would be refused like the one before.
    EXPECT_TRUE(update_account(*shared_, as_second, root, {.is_active = true}, kBrowserAccounts));
    EXPECT_TRUE(delete_account(*shared_, as_second, second, kAppAccounts));
    EXPECT_FALSE(row(second));
    // An inactive Super Administrator is deleted without counting.
    const auto idle = add_user("idle", role_id("admin"), false, true);
    // Only active ones are counted, so removing this one takes nothing from the total, although
    // `root` is the last active one.
    EXPECT_TRUE(delete_account(*shared_, root_, idle, kBrowserAccounts));
}

// ---- who may touch whom -----------------------------------------------------------------------

TEST_F(ServiceUsers, OnlyASuperuserTouchesOrMakesASuperuser) {
    const auto keeper = manager();
    // Has the role but not the flag, and `flagged` below is the reverse. Either mark alone is
    // enough to protect an account from the manager.
    const auto deputy = add_user("deputy", role_id("admin"));                   // by role
    const auto flagged = add_user("flagged", role_id("operator"), true, true);  // by flag
    const auto plain = add_user("plain", role_id("viewer"));
    for (const auto target : {deputy, flagged, root_.id}) {
        const auto before = row(target);
        // Even the empty change is refused, so the right to touch the account is checked whatever
        // the change holds.
        for (const AccountChanges& changes :
             {AccountChanges{}, AccountChanges{.display_name = "renamed"},
              AccountChanges{.is_active = false}}) {
            expect_error(update_account(*shared_, keeper, target, changes, kBrowserAccounts),
                         ErrorKind::Forbidden, "Insufficient permissions");
        }
        // A password is hashed before the check, so one costly case is enough.
        if (target == root_.id) {
            expect_error(update_account(*shared_, keeper, target, {.password = "taken-over"},
                                        kBrowserAccounts),
                         ErrorKind::Forbidden, "Insufficient permissions");
        }
        expect_error(delete_account(*shared_, keeper, target, kBrowserAccounts),
                     ErrorKind::Forbidden, "Insufficient permissions");
        // The reset is a way to take an account over as well, so it follows the same rule as the
        // update and the delete.
        expect_error(reset_to_default_password(*shared_, keeper, target, "default-pw"),
                     ErrorKind::Forbidden, "Insufficient permissions");
        EXPECT_EQ(row(target), before);
    }
    const auto before = row(plain);
    // Here the target is an ordinary account and the change itself is what is forbidden: it would
    // make a superuser, by the role in the browser and by the flag in the app.
    expect_error(
        update_account(*shared_, keeper, plain, {.role_id = role_id("admin")}, kBrowserAccounts),
        ErrorKind::Forbidden, "Insufficient permissions");
    expect_error(update_account(*shared_, keeper, plain, {.is_superuser = true}, kAppAccounts),
                 ErrorKind::Forbidden, "Insufficient permissions");
    EXPECT_EQ(row(plain), before);
    const auto users = count("SELECT COUNT(*) FROM users");
    // The same name can be used twice because neither call may leave an account behind. The
    // unchanged count below confirms it.
    const Result<std::int64_t> made[] = {
        create_account(*shared_, keeper,
                       {.username = "sneaky", .password = "x", .role_id = role_id("admin")},
                       kBrowserAccounts),
        create_account(*shared_, keeper,
                       {.username = "sneaky", .password = "x", .is_superuser = true},
                       kAppAccounts)};
    for (const auto& result : made) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, ErrorKind::Forbidden);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM users"), users);
    // Ordinary accounts are the manager's to run.
    EXPECT_TRUE(update_account(*shared_, keeper, plain,
                               {.role_id = role_id("operator"), .is_active = false},
                               kBrowserAccounts));
    EXPECT_TRUE(delete_account(*shared_, keeper, plain, kBrowserAccounts));
}

// ---- create -----------------------------------------------------------------------------------

TEST_F(ServiceUsers, CreationRefusalsWriteNothing) {
    // Supplies the name that one case clashes with.
    add_user("taken", role_id("viewer"));
    struct Case {
        NewAccount account;
        const AccountRules* rules;
        std::string message;
    };
    const auto viewer = role_id("viewer");
    // The lengths are one byte over the limit: 151 against 150 and 1025 against 1024. "taken" with
    // an empty password is told about the name, so that check comes first. In the app a password
    // left out and one sent empty differ: the empty one is refused even with the default "d" at
    // hand, and only the missing one turns to the default. An empty default counts as none.
    const Case cases[] = {
        {{.username = std::string(151, 'u'), .password = "x", .role_id = viewer},
         &kBrowserAccounts,
         "Username is too long (at most 150 bytes)"},
        {{.username = "fresh", .password = std::string(1025, 'p'), .role_id = viewer},
         &kBrowserAccounts,
         "Password is too long (at most 1024 bytes)"},
        // The name comes before the password.
        {{.username = "taken", .password = "", .role_id = viewer},
         &kBrowserAccounts,
         "Username already exists"},
        {{.username = "fresh", .password = "x", .role_id = 0}, &kBrowserAccounts, "Role not found"},
        {{.username = "fresh", .password = "x", .role_id = 99999}, &kAppAccounts, "Role not found"},
        {{.username = "fresh", .password = "", .role_id = viewer},
         &kBrowserAccounts,
         "Password cannot be empty"},
        {{.username = "fresh", .password = "", .default_password = "d"},
         &kAppAccounts,
         "Password cannot be empty"},
        {{.username = "fresh"}, &kAppAccounts, "No default password is configured"},
        {{.username = "fresh", .default_password = ""},
         &kAppAccounts,
         "No default password is configured"},
    };
    // Taken after "taken" was added, so any growth would come from the cases.
    const auto users = count("SELECT COUNT(*) FROM users");
    for (const auto& c : cases) {
        // The caller is the superuser, so none of these refusals is about rights.
        const auto result = create_account(*shared_, root_, c.account, *c.rules);
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error().kind, ErrorKind::Refused) << c.message;
        EXPECT_EQ(result.error().message, c.message);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM users"), users);
}

TEST_F(ServiceUsers, TheFlagFollowsTheRoleInTheBrowserAndTheBodyInTheApp) {
    struct Case {
        const char* name;
        // Left empty in the case where the app sends no role; the stored role is then the
        // viewer's.
        std::optional<std::int64_t> role_id;
        bool sent_flag;
        const AccountRules* rules;
        std::int64_t stored_role, stored_flag;
    };
    const auto admin = role_id("admin"), viewer = role_id("viewer");
    // "b-viewer" sends the flag but is stored with 0, because its role is not admin. "a-admin" has
    // the admin role but is stored with 0, because the app sent no flag.
    const Case cases[] = {
        {"b-admin", admin, false, &kBrowserAccounts, admin, 1},
        {"b-viewer", viewer, true, &kBrowserAccounts, viewer, 0},
        {"a-flag", std::nullopt, true, &kAppAccounts, viewer, 1},
        {"a-admin", admin, false, &kAppAccounts, admin, 0},
    };
    for (const auto& c : cases) {
        // Each account is created inactive, so the check of is_active below shows that the sent
        // value is kept and not replaced by a default.
        const auto id = create_account(*shared_, root_,
                                       {.username = c.name,
                                        .display_name = "D",
                                        .password = "pw",
                                        .role_id = c.role_id,
                                        .is_active = false,
                                        .is_superuser = c.sent_flag},
                                       *c.rules);
        ASSERT_TRUE(id) << c.name << ": " << id.error().message;
        const auto stored = row(*id);
        EXPECT_EQ(stored->role_id, c.stored_role) << c.name;
        EXPECT_EQ(stored->is_superuser, c.stored_flag) << c.name;
        EXPECT_EQ(stored->is_active, 0) << c.name;
        // The row holds a hash and not the password, so it can only be checked through
        // verify_password.
        EXPECT_TRUE(verify_password("pw", stored->password_hash)) << c.name;
    }
    // Names are compared exactly.
    EXPECT_TRUE(create_account(*shared_, root_,
                               {.username = "B-admin", .password = "x", .default_password = "d"},
                               kAppAccounts));
}

TEST_F(ServiceUsers, AnAppAccountWithoutPasswordGetsTheDefault) {
    // The password is left out, not empty; that is what lets the default take its place.
    const auto id = create_account(
        *shared_, root_, {.username = "fresh", .default_password = "app-default"}, kAppAccounts);
    ASSERT_TRUE(id);
    EXPECT_TRUE(verify_password("app-default", row(*id)->password_hash));
    const auto loaded = load_created_account(*shared_, *id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->username, "fresh");
    // No role was sent, so this is the app's default role, answered by its display name and not as
    // "viewer".
    EXPECT_EQ(loaded->role_name, "Viewer");
    // An account that was just created must be there, so its absence is a failure of the server.
    // The ordinary load on the next line treats the same missing id as the caller's mistake.
    EXPECT_EQ(load_created_account(*shared_, 99999).error().kind, ErrorKind::Failure);
    EXPECT_EQ(load_account(*shared_, 99999).error().kind, ErrorKind::NotFound);
}

// ---- update -----------------------------------------------------------------------------------

TEST_F(ServiceUsers, UpdatesWriteWhatTheyCarryAndNothingWhenRefused) {
    const auto id = add_user("ann", role_id("viewer"));
    // Sets the flag past the service, because the browser's rules would not store it for a viewer.
    ASSERT_TRUE(db().execute("UPDATE users SET is_superuser=1 WHERE id=?1", {id}));
    // The browser writes the flag from the role even for an empty change.
    ASSERT_TRUE(update_account(*shared_, root_, id, {}, kBrowserAccounts));
    EXPECT_EQ(row(id)->is_superuser, 0);
    // The app keeps the flag unless it sends one.
    ASSERT_TRUE(update_account(*shared_, root_, id, {.is_superuser = true}, kAppAccounts));
    ASSERT_TRUE(
        update_account(*shared_, root_, id, {.role_id = role_id("operator")}, kAppAccounts));
    // The name and the "h" are what add_user stored, untouched by the updates so far. The flag
    // stayed 1 through the change of role, where the browser would have cleared it.
    EXPECT_EQ(row(id), (Row{"Name of ann", "h", role_id("operator"), 1, 1}));
    // An empty password keeps the stored one.
    ASSERT_TRUE(
        update_account(*shared_, root_, id, {.display_name = "", .password = ""}, kAppAccounts));
    // The two empty texts in one change are treated differently: the password is skipped, the
    // display name is written.
    EXPECT_EQ(row(id)->password_hash, "h");
    EXPECT_EQ(row(id)->display_name, "");

    const auto before = row(id);
    // The new display name is valid by itself, but the unknown role refuses the whole change.
    expect_error(update_account(*shared_, root_, id, {.display_name = "changed", .role_id = 99999},
                                kBrowserAccounts),
                 ErrorKind::Refused, "Role not found");
    expect_error(
        update_account(*shared_, root_, id, {.password = std::string(1025, 'p')}, kBrowserAccounts),
        ErrorKind::Refused, "Password is too long (at most 1024 bytes)");
    EXPECT_EQ(row(id), before);
    for (const auto* rules : {&kBrowserAccounts, &kAppAccounts}) {
        // Nothing is to be written here, and the missing account is still reported and not passed
        // over.
        expect_error(update_account(*shared_, root_, 99999, {}, *rules), ErrorKind::NotFound,
                     "User not found");
        expect_error(delete_account(*shared_, root_, 99999, *rules), ErrorKind::NotFound,
                     "User not found");
    }
}

TEST_F(ServiceUsers, ANewPasswordIsHashedFresh) {
    const auto id = add_user("pat", role_id("viewer"));
    // Replaces the "h" that add_user stores, so the check below can only pass with a newly made
    // hash.
    ASSERT_TRUE(update_account(*shared_, root_, id, {.password = "new-pw"}, kBrowserAccounts));
    EXPECT_TRUE(verify_password("new-pw", row(id)->password_hash));
}

// ---- delete -----------------------------------------------------------------------------------

TEST_F(ServiceUsers, TheBuiltInAdministratorStaysInTheBrowserOnly) {
    // Named "admin" but a mere inactive viewer. The refusal can thus come only from the name and
    // not from the rule about the last Super Administrator.
    const auto builtin = add_user("admin", role_id("viewer"), false);
    expect_error(delete_account(*shared_, root_, builtin, kBrowserAccounts), ErrorKind::Refused,
                 "Built-in administrator cannot be deleted");
    EXPECT_TRUE(row(builtin));
    // The app has no rule about this name, so the same account goes there.
    EXPECT_TRUE(delete_account(*shared_, root_, builtin, kAppAccounts));
    EXPECT_FALSE(row(builtin));
}

TEST_F(ServiceUsers, ReportGrantsBlockABrowserDeleteAndGoWithAnAppDelete) {
    const auto id = add_user("granted", role_id("viewer"));
    // Two grants, to show that the message counts them.
    grant_report(id);
    grant_report(id);
    expect_error(delete_account(*shared_, root_, id, kBrowserAccounts), ErrorKind::Refused,
                 "This user still has 2 report grants. Remove them first.");
    EXPECT_TRUE(row(id));
    // The refused delete must not have removed the grants ahead of the account.
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_reports"), 2);
    // The grants have to go with the account, or they would be left pointing to a user that no
    // longer exists.
    ASSERT_TRUE(delete_account(*shared_, root_, id, kAppAccounts));
    EXPECT_FALSE(row(id));
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_reports"), 0);
}

// ---- password reset ---------------------------------------------------------------------------

TEST_F(ServiceUsers, AResetGivesTheConfiguredDefault) {
    const auto id = add_user("forgetful", role_id("viewer"));
    // A default that is not set and one that is empty are both treated as not configured;
    // otherwise the reset would leave an account with an empty password.
    for (const std::optional<std::string>& none :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        expect_error(reset_to_default_password(*shared_, root_, id, none), ErrorKind::Refused,
                     "No default password is configured");
    }
    // The refused resets left the stored value as it was.
    EXPECT_EQ(row(id)->password_hash, "h");
    // With a default at hand, the missing account is what stops the reset.
    expect_error(reset_to_default_password(*shared_, root_, 99999, "d"), ErrorKind::NotFound,
                 "User not found");
    ASSERT_TRUE(reset_to_default_password(*shared_, root_, id, "app-default"));
    EXPECT_TRUE(verify_password("app-default", row(id)->password_hash));
}

TEST_F(ServiceUsers, ListsShowEveryAccount) {
    // Inactive, to show that the lists do not leave such accounts out.
    add_user("vic", role_id("viewer"), false);
    const auto browser = list_accounts(*shared_);
    const auto app = list_app_accounts(*shared_);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(app);
    // `root_` from SetUp and "vic" make 2. ASSERT protects the indexing below, which would read
    // past the end of a shorter list.
    ASSERT_EQ(browser->size(), 2u);
    ASSERT_EQ(app->size(), 2u);
    EXPECT_EQ((*browser)[1].username, "vic");
    EXPECT_FALSE((*browser)[1].is_active);
    // The stored hash is not empty, so the browser's list leaves it out on purpose and it does not
    // reach a page.
    EXPECT_TRUE((*browser)[1].password_hash.empty());
    // The first entry is the account from SetUp, which was stored with the flag.
    EXPECT_EQ((*app)[0].is_superuser, 1);
    EXPECT_EQ((*app)[1].role_name, "Viewer");
}

}  // namespace
}  // namespace tbn::service
