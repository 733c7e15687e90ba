/*
 * Checks the signed login tokens at two levels. make_token, sign_token and check_token take the
 * key and the time as arguments, so most tests run against a fixed clock and reach exact limits;
 * issue_token and verify_token use TBN_SECRET_KEY and the real clock and get one test of their
 * own. sign_token signs any header and payload text, which lets the tests build tokens whose
 * signature is right and whose content is not.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "auth/base64.h"
#include "auth/crypto.h"
#include "auth/token.h"
#include "auth_test_env.h"

namespace tbn {
namespace {

using testing::ScopedSecretKey;

constexpr std::string_view kKey = "token-test-key";
// A fixed present for check_token, so that the results don't depend on when the tests run.
constexpr std::int64_t kNow = 1'700'000'000;
// The exact header text that make_token must produce, down to the member order, since the decoded
// header is compared as a string.
constexpr std::string_view kHs256 = R"({"typ":"JWT","alg":"HS256"})";

std::string b64url(std::string_view bytes) {
    return base64_encode(bytes, Base64Alphabet::url_safe, Base64Padding::unpadded);
}

// The member order matters here as well: payload(5) gives {"sub":"42","exp":5}, which is compared
// as text with what make_token wrote.
std::string payload(std::int64_t exp) {
    return R"({"sub":"42","exp":)" + std::to_string(exp) + "}";
}

TEST(AuthToken, IssuedFormDecodesAsExpected) {
    const auto token = make_token(Claims{"42", kNow + kTokenLifetimeSeconds}, kKey);
    // The first and last dots delimit the three parts; base64url text contains no dots, so neither
    // search can land inside a part.
    const auto dot1 = token.find('.'), dot2 = token.rfind('.');
    EXPECT_EQ(
        base64_decode(token.substr(0, dot1), Base64Alphabet::url_safe, Base64Padding::unpadded),
        kHs256);
    EXPECT_EQ(base64_decode(token.substr(dot1 + 1, dot2 - dot1 - 1), Base64Alphabet::url_safe,
                            Base64Padding::unpadded),
              payload(kNow + kTokenLifetimeSeconds));
    // The MAC covers the encoded header and payload with the dot between them, not the decoded
    // JSON, so a verifier must use the received text and not a re-encoded copy.
    EXPECT_EQ(token.substr(dot2 + 1), b64url(hmac_sha256(kKey, token.substr(0, dot2))));
    const auto claims = check_token(token, kKey, kNow);
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->sub, "42");
    EXPECT_EQ(claims->exp, kNow + kTokenLifetimeSeconds);
}

// A token is accepted while exp + 60 >= now: one that expired 60 seconds ago still passes, at 61
// seconds it is refused.
TEST(AuthToken, LeewayOfSixtySeconds) {
    EXPECT_TRUE(check_token(sign_token(kHs256, payload(kNow - 60), kKey), kKey, kNow));
    EXPECT_FALSE(check_token(sign_token(kHs256, payload(kNow - 61), kKey), kKey, kNow));
    EXPECT_TRUE(check_token(sign_token(kHs256, payload(kNow), kKey), kKey, kNow));
}

struct Refusal {
    const char* why;
    std::string header, payload;
};

// Every row is signed with the right key and none is refused for its signature, so the header and
// payload checks must do the work. Where exp is readable it lies ahead of kNow; 1.8e9 is even a
// whole number in the future and is refused for its form alone. A repeated key is refused at any
// depth, because parsers may disagree on which value counts.
TEST(AuthToken, WellSignedButRefusedTokens) {
    const std::string future = std::to_string(kNow + 100);
    const Refusal cases[] = {
        {"alg none", R"({"typ":"JWT","alg":"none"})", payload(kNow + 100)},
        {"alg HS512", R"({"typ":"JWT","alg":"HS512"})", payload(kNow + 100)},
        {"alg lower case", R"({"typ":"JWT","alg":"hs256"})", payload(kNow + 100)},
        {"no alg", R"({"typ":"JWT"})", payload(kNow + 100)},
        {"alg not a string", R"({"alg":256})", payload(kNow + 100)},
        {"header not an object", R"(["HS256"])", payload(kNow + 100)},
        {"header not JSON", "HS256", payload(kNow + 100)},
        {"header duplicate alg", R"({"alg":"none","alg":"HS256"})", payload(kNow + 100)},
        {"no exp", std::string(kHs256), R"({"sub":"42"})"},
        {"exp fraction", std::string(kHs256), R"({"sub":"42","exp":)" + future + ".5}"},
        {"exp as float", std::string(kHs256), R"({"sub":"42","exp":)" + future + ".0}"},
        {"exp as exponent", std::string(kHs256), R"({"sub":"42","exp":1.8e9})"},
        {"exp as text", std::string(kHs256), R"({"sub":"42","exp":")" + future + "\"}"},
        {"exp beyond 64 bits", std::string(kHs256), R"({"sub":"42","exp":18446744073709551615})"},
        {"no sub", std::string(kHs256), R"({"exp":)" + future + "}"},
        {"sub a number", std::string(kHs256), R"({"sub":42,"exp":)" + future + "}"},
        {"duplicate sub", std::string(kHs256), R"({"sub":"1","sub":"42","exp":)" + future + "}"},
        {"duplicate exp", std::string(kHs256), R"({"sub":"42","exp":1,"exp":)" + future + "}"},
        {"duplicate nested key", std::string(kHs256),
         R"({"sub":"42","exp":)" + future + R"(,"x":{"a":1,"a":2}})"},
        {"payload an array", std::string(kHs256), "[1]"},
        {"payload not JSON", std::string(kHs256), "sub=42"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(check_token(sign_token(c.header, c.payload, kKey), kKey, kNow)) << c.why;
    }
}

// The nbf lies far in the future and would bar the token if it were evaluated; claims other than
// sub and exp must not affect the result.
TEST(AuthToken, OtherClaimsAreIgnored) {
    const auto token = sign_token(kHs256,
                                  R"({"sub":"42","exp":)" + std::to_string(kNow + 5) +
                                      R"(,"nbf":99999999999,"aud":"x","extra":[1,{"b":2}]})",
                                  kKey);
    EXPECT_TRUE(check_token(token, kKey, kNow));
}

TEST(AuthToken, DamagedTokensAreRefused) {
    const auto token = make_token(Claims{"42", kNow + 100}, kKey);
    const auto dot1 = token.find('.'), dot2 = token.rfind('.');
    // Joins the old header, a new payload for user 1 and the old signature: well formed and
    // unexpired, so only the MAC comparison can refuse it.
    const auto altered_payload = token.substr(0, dot1 + 1) +
                                 b64url(R"({"sub":"1","exp":)" + std::to_string(kNow + 100) + "}") +
                                 token.substr(dot2);
    auto flipped_signature = token;
    // Changes the third character of the signature, whose six bits are all data. The last of the
    // 43 characters also carries two unused bits, so a change there might not reach the MAC bytes.
    flipped_signature[dot2 + 3] = flipped_signature[dot2 + 3] == 'A' ? 'B' : 'A';
    const std::string cases[] = {
        "",
        "abc",
        "a.b",
        token.substr(0, dot2),      // no signature
        token.substr(0, dot2 + 1),  // empty signature
        token + ".",                // four parts
        token + "=",                // padded signature
        altered_payload,
        flipped_signature,
        " " + token,
    };
    for (const auto& damaged : cases) {
        EXPECT_FALSE(check_token(damaged, kKey, kNow)) << damaged;
    }
    EXPECT_FALSE(check_token(token, "another-key", kNow));
    // The counter-check: the undamaged token passes with the same key and time, so the refusals
    // above come from the damage.
    EXPECT_TRUE(check_token(token, kKey, kNow));
}

TEST(AuthToken, IssueAndVerifyUseTheEnvironmentKey) {
    ScopedSecretKey key{std::string(kKey)};
    const auto token = issue_token("7");
    ASSERT_TRUE(token);
    const auto claims = verify_token(*token);
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->sub, "7");
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The lifetime is 28800 seconds, or 8 hours. The clock is read again after issuing, so a few
    // seconds of difference are allowed.
    EXPECT_NEAR(static_cast<double>(claims->exp), static_cast<double>(now + 28800), 5.0);
    {
        // The inner scope brings back kKey before the next guard is made; the same token is
        // refused while another key is set.
        ScopedSecretKey changed("changed");
        const auto refused = verify_token(*token);
        // The refusal's answer, 401 "Invalid authentication token", is worded by the API layer.
        EXPECT_FALSE(refused);
    }
    ScopedSecretKey missing(std::nullopt);
    EXPECT_FALSE(verify_token(*token));
    const auto not_issued = issue_token("7");
    // Without a key, issuing must fail with a message that names the setting, not return a token
    // signed with an empty key.
    ASSERT_FALSE(not_issued);
    EXPECT_NE(not_issued.error().message.find("TBN_SECRET_KEY"), std::string::npos);
}

}  // namespace
}  // namespace tbn
