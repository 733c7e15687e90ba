/*
 * Signs a user in from the Authorization header and checks which requests pass and with which
 * status and detail the others are refused. The fixture adds one user with the viewer role, makes
 * a token for that user and moves the database into an AppState, which both readers then use.
 * authenticate gives the user or an error, while extract_bearer_token takes the header more
 * strictly but also looks at the user's state. The tests change one thing at a time: the header,
 * the subject, the user row, the key, the permission or the expiry.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "api/request_auth.h"
#include "auth/token.h"
#include "auth_test_env.h"

namespace tbn {
namespace {

using testing::ScopedSecretKey;

constexpr const char* kKey = "authenticate-test-key";

// Whole seconds since the epoch, the unit the tests use for the expiry in Claims.
std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

http::Request with_authorization(std::string value) {
    http::Request request;
    request.method = "GET";
    request.path = "/api/auth/me";
    request.headers.emplace_back("authorization", std::move(value));
    return request;
}

class AuthAuthenticate : public testing::ConfigDbFixture {
  protected:
    void SetUp() override {
        // The base must set up first, as the user and role helpers work on its database. The user
        // is added before shared_ is moved away; from then on the tests reach the database through
        // state_->db.
        ConfigDbFixture::SetUp();
        user_id_ = add_user("ann", role_id("viewer"));
        token_ = make_token(Claims{std::to_string(user_id_), now() + 600}, kKey);
        state_ = std::make_unique<api::AppState>(std::move(shared_));
    }
    // The detail of the refusal, or "" when the user was signed in.
    std::string refusal(const http::Request& request) {
        const auto user = authenticate(*state_, request);
        if (user) return "";
        // Each refusal read through this helper must be a 401, so the permission test, which
        // expects a 403, calls authenticate directly.
        EXPECT_EQ(user.error().status, 401);
        return user.error().detail;
    }
    bool extracted(const http::Request& request) {
        return extract_bearer_token(request, *state_->db).has_value();
    }
    std::string token_for(const std::string& sub) {
        return make_token(Claims{sub, now() + 600}, kKey);
    }
    void set_active(bool active) {
        // The guard is a temporary that ends with this statement, so the lock is free again when
        // the next sign-in needs it.
        ASSERT_TRUE(store::lock_db(*state_->db)
                        .execute("UPDATE users SET is_active=?1 WHERE id=?2",
                                 {std::int64_t{active}, user_id_}));
    }

    // Set before SetUp runs, since members are built with the fixture, and it stays in force for
    // the whole test unless a test puts another key over it.
    ScopedSecretKey key_{kKey};
    std::int64_t user_id_ = 0;
    std::string token_;
    std::unique_ptr<api::AppState> state_;
};

TEST_F(AuthAuthenticate, HeaderShapes) {
    const std::string no_token = "No authentication token provided";
    const struct {
        std::string header;
        std::string authenticate;  // "" = signed in
        bool extract;
    } cases[] = {
        {"Bearer " + token_, "", true},
        {"Bearer  " + token_, "", false},         // second blank: trimmed only by one
        {"Bearer " + token_ + " \t", "", false},  // trailing white space likewise
        {"Bearer \t" + token_, "", false},
        {"bearer " + token_, no_token, false},
        {"BEARER " + token_, no_token, false},
        {"Bearer" + token_, no_token, false},
        {"Bearer", no_token, false},
        {"", no_token, false},
        {"Basic abc", no_token, false},
        {"Bearer " + token_ + "\xC3\xA4", no_token, false},  // byte outside visible ASCII
        {"Bearer " + token_ + "\n", no_token, false},
        {"Bearer ", "Invalid authentication token", false},
        {"Bearer x.y.z", "Invalid authentication token", false},
    };
    // Both readers see the same request. A bare "Bearer " counts as an invalid token and not a
    // missing one, because the scheme has matched; a value with a newline or a non-ASCII byte is
    // treated as if no header were there.
    for (const auto& c : cases) {
        const auto request = with_authorization(c.header);
        EXPECT_EQ(refusal(request), c.authenticate) << c.header;
        EXPECT_EQ(extracted(request), c.extract) << c.header;
    }
    http::Request without;
    EXPECT_EQ(refusal(without), no_token);
    EXPECT_FALSE(extracted(without));
}

TEST_F(AuthAuthenticate, SubjectMustBeASigned64BitDecimal) {
    const struct {
        std::string sub;
        std::string detail;
    } cases[] = {
        {"+" + std::to_string(user_id_), ""},
        {"abc", "Invalid authentication token"},
        {" 1", "Invalid authentication token"},
        {"1.0", "Invalid authentication token"},
        {"99999999999999999999", "Invalid authentication token"},
        {"", "Invalid authentication token"},
        {"-1", "User not found or disabled"},
        {"424242", "User not found or disabled"},
    };
    // Each token is properly signed, so only the subject decides. Twenty nines exceed 64 bits and
    // fail as a token, whereas -1 is a valid number that gets as far as the user lookup and finds
    // nobody.
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(with_authorization("Bearer " + token_for(c.sub))), c.detail) << c.sub;
    }
}

TEST_F(AuthAuthenticate, InactiveOrDeletedUsersAndKeyChanges) {
    // One request serves the whole test: the token never changes, so each different answer comes
    // from the user row or the key at that moment.
    const auto request = with_authorization("Bearer " + token_);
    const auto user = authenticate(*state_, request);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->username, "ann");
    EXPECT_EQ(user->role_name, "Viewer");

    set_active(false);
    EXPECT_EQ(refusal(request), "User not found or disabled");
    EXPECT_FALSE(extracted(request));
    set_active(true);
    EXPECT_TRUE(extracted(request));
    {
        // Replaces the key only inside this block. The refusal after the deletion names the user
        // and not the token, which shows that the first key is back.
        ScopedSecretKey changed("changed-key");
        EXPECT_EQ(refusal(request), "Invalid authentication token");
        EXPECT_FALSE(extracted(request));
    }
    ASSERT_TRUE(store::lock_db(*state_->db).execute("DELETE FROM users WHERE id=?1", {user_id_}));
    EXPECT_EQ(refusal(request), "User not found or disabled");
    EXPECT_FALSE(extracted(request));
}

TEST_F(AuthAuthenticate, WithPermissionChecksTheRoleAfterTheToken) {
    const auto request = with_authorization("Bearer " + token_);
    EXPECT_TRUE(authenticate(*state_, request, reasoned_route("report:view")));
    // The same token is good for one permission and not the other, so this is a 403; without a
    // token the answer is 401, whatever the permission.
    const auto refused = authenticate(*state_, request, reasoned_route("report:run"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, 403);
    const auto no_token = authenticate(*state_, http::Request{}, reasoned_route("report:view"));
    ASSERT_FALSE(no_token);
    EXPECT_EQ(no_token.error().status, 401);
}

TEST_F(AuthAuthenticate, ExpiredTokensAndMissingKey) {
    // The expiry lies 61 seconds back, so this says nothing about tokens that are late by less.
    const auto expired = make_token(Claims{std::to_string(user_id_), now() - 61}, kKey);
    EXPECT_EQ(refusal(with_authorization("Bearer " + expired)), "Invalid authentication token");
    // With no key at all even the unexpired token is refused, with the same detail as a bad one,
    // instead of being accepted unchecked.
    ScopedSecretKey missing(std::nullopt);
    EXPECT_EQ(refusal(with_authorization("Bearer " + token_)), "Invalid authentication token");
}

}  // namespace
}  // namespace tbn
