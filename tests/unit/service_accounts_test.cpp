// The signed-in user's own account: a sign-in that tells nothing but a match, the first
// registration's Super Administrator and the refusals in their order, and a change of one's own
// password, which a refusal leaves as it was.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "auth/credential_limits.h"
#include "auth/passwords.h"
#include "auth_test_env.h"
#include "service/accounts.h"
#include "service_checks.h"
#include "store/roles_table.h"
#include "store/rows.h"

namespace tbn::service {
namespace {

using testing::expect_error;
using testing::outcome;

// One costly hash of "right" for every test.
const std::string& right_hash() {
    // The static is filled on the first call and kept for the rest of the process, so the slow
    // hash runs once. Accounts made by add_signer therefore share one identical hash string, which
    // is what lets a later test compare a stored hash with it directly.
    static const std::string hash = hash_password("right");
    return hash;
}

// Rows that a test needs beforehand go in through db(), past the service's own checks, while the
// calls under test take *shared_. That is how an account can exist here that registration would
// refuse, such as one with a name over the cap.
class ServiceAccounts : public testing::ConfigDbFixture {
  protected:
    std::int64_t add_signer(const std::string& username, bool active = true) {
        const auto id = add_user(username, role_id("viewer"), active);
        // EXPECT rather than ASSERT, because an ASSERT macro returns without a value and so does
        // not compile in a function that returns the id.
        EXPECT_TRUE(
            db().execute("UPDATE users SET password_hash=?1 WHERE id=?2", {right_hash(), id}));
        return id;
    }
    std::int64_t user_count() { return *query_int("SELECT COUNT(*) FROM users"); }
    // The result is dereferenced unchecked, so the id must belong to an existing row.
    std::string stored_hash(std::int64_t id) {
        return *query_text("SELECT password_hash FROM users WHERE id=?1", {id});
    }
    // value() throws when the name is not found, which fails the test at once instead of handing
    // on an empty account.
    store::AuthUser named(const std::string& username) {
        return account_named(*shared_, username).value();
    }
};

TEST_F(ServiceAccounts, ASignInTellsOnlyAMatchAndThenWhetherTheAccountIsActive) {
    const auto ann = add_signer("ann");
    add_signer("bob", false);
    // One byte past the cap. add_signer writes the row directly, so the account exists and only
    // the sign-in rules decide whether it can be reached.
    const std::string long_name(kMaxUsernameBytes + 1, 'x');
    const auto long_named = add_signer(long_name);
    const std::string long_password(kMaxPasswordBytes + 1, 'r');
    using enum SignInRefusal;
    // An empty signs_in_as means that a refusal is expected, and refusal is read only in that
    // case. It defaults to BadCredentials, so a wrong password, an unknown name and an over-long
    // password share one answer and only the inactive account states another.
    struct Case {
        std::string username, password;
        const OwnAccountRules& rules;
        std::optional<std::int64_t> signs_in_as;
        SignInRefusal refusal = BadCredentials;
    };
    const Case cases[] = {
        {"ann", "right", kBrowserOwnAccount, ann},
        {"ann", "right", kAppOwnAccount, ann},
        {"ann", "wrong", kBrowserOwnAccount, {}},
        {"nobody", "right", kAppOwnAccount, {}},
        {"ann", long_password, kAppOwnAccount, {}},
        // The inactive account is told apart only with its password.
        {"bob", "right", kAppOwnAccount, {}, Inactive},
        {"bob", "wrong", kBrowserOwnAccount, {}},
        // Only the browser refuses a name past the cap before looking it up.
        {long_name, "right", kBrowserOwnAccount, {}},
        {long_name, "right", kAppOwnAccount, long_named},
    };
    for (const auto& c : cases) {
        // Both texts are cut to eight characters so that the names and passwords past the cap do
        // not flood a failure message; the long name shows as "xxxxxxxx/right app".
        const auto label = c.username.substr(0, 8) + "/" + c.password.substr(0, 8) +
                           (c.rules.refuses_past_caps ? " browser" : " app");
        const auto user = sign_in(*shared_, c.username, c.password, c.rules);
        if (c.signs_in_as) {
            // ASSERT, since the next line reads through the result and must not run on a refusal.
            ASSERT_TRUE(user) << label;
            EXPECT_EQ(user->id, *c.signs_in_as) << label;
        } else {
            ASSERT_FALSE(user) << label;
            // The error of a sign-in is the SignInRefusal itself, not an error with kind and
            // message, so expect_error does not fit here.
            EXPECT_EQ(user.error(), c.refusal) << label;
        }
    }
}

TEST_F(ServiceAccounts, TheFirstRegistrationIsTheSuperAdministratorAndLaterOnesWait) {
    // U+3000 and the tab are Unicode white space; the cap is on the trimmed name.
    const auto first = register_account(*shared_, {"\u3000 ann \t", " ", "pw"});
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->super_administrator);
    // Exactly at the cap. With a space added on each side the raw text is two bytes over it, so
    // the registration passes only if the name is trimmed before it is measured.
    const std::string full_name(kMaxUsernameBytes, 'b');
    const auto second = register_account(*shared_, {" " + full_name + " ", "  Bob B. ", "pw"});
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->super_administrator);

    // Finding the account under the bare name shows that the trimmed form was stored. The blank
    // display name given for it falls back to the username.
    const auto ann = named("ann");
    EXPECT_EQ(ann.display_name, "ann");
    EXPECT_TRUE(ann.is_active);
    EXPECT_TRUE(ann.is_superuser);
    EXPECT_EQ(ann.role_id, role_id("admin"));
    EXPECT_TRUE(verify_password("pw", ann.password_hash));
    const auto bob = named(full_name);
    EXPECT_EQ(bob.display_name, "Bob B.");
    // Every registration after the first starts inactive, without superuser rights and as a
    // viewer.
    EXPECT_FALSE(bob.is_active);
    EXPECT_FALSE(bob.is_superuser);
    EXPECT_EQ(bob.role_id, role_id("viewer"));
}

TEST_F(ServiceAccounts, RegistrationRefusalsComeInOrderAndAddNoAccount) {
    // The account in place serves the duplicate case, and it keeps the registrations below from
    // being the first one.
    add_user("ann", role_id("viewer"));
    const std::string long_name(kMaxUsernameBytes + 1, 'n');
    const std::string long_password(kMaxPasswordBytes + 1, 'p');
    struct Case {
        std::string username, password, message;
    };
    // Rows with two faults fix the order of the checks: an empty name wins over an empty password,
    // an empty password over a long name, and a long name over a long password. The last row is a
    // duplicate only once its white space is trimmed.
    const Case cases[] = {
        {" \t ", "pw", "Username cannot be empty"},
        {"", "", "Username cannot be empty"},
        {"new", "", "Password cannot be empty"},
        {long_name, "", "Password cannot be empty"},
        {long_name, long_password, std::string(kUsernameTooLong)},
        {"new", long_password, std::string(kPasswordTooLong)},
        {" ann\u3000", "pw", "Username already exists"},
    };
    for (const auto& c : cases) {
        // outcome drops the registration's value, because expect_error takes a Result without one.
        // The message doubles as the label that names the failing row.
        expect_error(outcome(register_account(*shared_, {c.username, "", c.password})),
                     ErrorKind::Refused, c.message, c.message);
    }
    EXPECT_EQ(user_count(), 1);
}

TEST_F(ServiceAccounts, RegistrationFallsBackToTheLowestRoleAndFailsWithoutRoles) {
    ASSERT_TRUE(db().execute("DELETE FROM roles WHERE name='admin'"));
    // Read after the delete, so it is the lowest id among the roles that remain. No user exists
    // yet, so the registration below is the first one and would otherwise get the admin role.
    const auto lowest = *query_int("SELECT MIN(id) FROM roles");
    ASSERT_TRUE(register_account(*shared_, {"ann", "", "pw"}));
    EXPECT_EQ(named("ann").role_id, lowest);

    // Without ann, the next registration is again the first, and the count of zero at the end
    // speaks for bob alone.
    ASSERT_TRUE(db().execute("DELETE FROM users"));
    ASSERT_TRUE(db().execute("DELETE FROM roles"));
    // The lambda ends the guard before register_account is called, and hands the message back as a
    // copy that outlives the failed result.
    const auto no_role = [&] {
        auto guard = db();
        return store::lowest_role_id(guard).error().message;
    }();
    // Missing roles are a Failure and not a Refused, since nothing in the caller's input could put
    // them right.
    expect_error(outcome(register_account(*shared_, {"bob", "", "pw"})), ErrorKind::Failure,
                 "Roles missing, cannot register: " + no_role);
    EXPECT_EQ(user_count(), 0);
}

TEST_F(ServiceAccounts, APasswordChangeNeedsTheCurrentOneAndARefusalKeepsIt) {
    const auto ann = add_signer("ann");
    const std::string long_password(kMaxPasswordBytes + 1, 'p');
    struct Case {
        std::string old_password, new_password;
        const OwnAccountRules& rules;
        std::string message;
    };
    // The first row has two faults, and the wrong current password is reported before the empty
    // new one. The next two rows differ only in their rules, which choose the wording for an empty
    // password.
    const Case cases[] = {
        {"wrong", "", kBrowserOwnAccount, "Current password is incorrect"},
        {"right", "", kBrowserOwnAccount, "New password cannot be empty"},
        {"right", "", kAppOwnAccount, "Password cannot be empty"},
        {"right", long_password, kAppOwnAccount, std::string(kPasswordTooLong)},
    };
    for (const auto& c : cases) {
        expect_error(
            change_own_password(*shared_, named("ann"), c.old_password, c.new_password, c.rules),
            ErrorKind::Refused, c.message, c.message);
    }
    // Comparing the stored text itself, rather than verifying the password, shows that no refusal
    // wrote another hash.
    EXPECT_EQ(stored_hash(ann), right_hash());

    ASSERT_TRUE(change_own_password(*shared_, named("ann"), "right", "fresh", kAppOwnAccount));
    EXPECT_TRUE(verify_password("fresh", stored_hash(ann)));
    // The new password replaces the old one: "right" signed ann in before and is now refused.
    EXPECT_FALSE(sign_in(*shared_, "ann", "right", kBrowserOwnAccount));
}

TEST_F(ServiceAccounts, OwnAccountIsReadByExactNameAndItsDisplayNameChanges) {
    const auto ann = add_user("ann", role_id("viewer"));
    expect_error(outcome(account_named(*shared_, "nobody")), ErrorKind::NotFound, "User not found");
    // The lookup is case-sensitive, so "ANN" does not find "ann".
    expect_error(outcome(account_named(*shared_, "ANN")), ErrorKind::NotFound, "User not found");
    ASSERT_TRUE(change_display_name(*shared_, ann, "Ann A."));
    EXPECT_EQ(named("ann").display_name, "Ann A.");
}

}  // namespace
}  // namespace tbn::service
