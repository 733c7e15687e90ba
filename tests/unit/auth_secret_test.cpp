/*
 * Checks password hashing, the cipher for stored secrets with its key taken from TBN_SECRET_KEY,
 * and the random texts and file names. The key lives in the process environment, which the secret
 * tests share: ScopedSecretKey guards may nest, and the innermost one decides until its scope
 * ends. Hashes and tokens are tested both as the code makes them and as texts assembled by hand,
 * and tokens also against a separate Python process. Unusable input must give false or nullopt,
 * whereas decrypt_stored_password hands back the text it was given.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "auth/base64.h"
#include "auth/credential_limits.h"
#include "auth/crypto.h"
#include "auth/passwords.h"
#include "auth/random_text.h"
#include "auth/secret_cipher.h"
#include "auth/secret_key.h"
#include "auth_test_env.h"

namespace tbn {
namespace {

using testing::ScopedSecretKey;

TEST(AuthPasswords, HashShapeFreshSaltsAndVerification) {
    const auto first = hash_password("s3cret");
    const auto second = hash_password("s3cret");
    // A 16-byte salt takes 24 characters of padded base64 and a 32-byte key takes 44, so with the
    // "$" at index 24 the text has 24 + 1 + 44 = 69 characters.
    EXPECT_EQ(first.size(), 69u);
    EXPECT_EQ(first[24], '$');
    // The salt is drawn anew for each hash, so two hashes of one password differ and can't be
    // compared as text; verify_password has to repeat the derivation with the stored salt.
    EXPECT_NE(first, second);
    EXPECT_TRUE(verify_password("s3cret", first));
    EXPECT_TRUE(verify_password("s3cret", second));
    // The password is taken byte for byte, with no trimming and no case folding.
    EXPECT_FALSE(verify_password("s3cret ", first));
    EXPECT_FALSE(verify_password("S3cret", first));
}

TEST(AuthPasswords, EmptyPassword) {
    const auto hash = hash_password("");
    EXPECT_EQ(hash.size(), 69u);
    EXPECT_TRUE(verify_password("", hash));
    EXPECT_FALSE(verify_password(" ", hash));
}

TEST(AuthPasswords, PasswordsPastTheCapNeverMatch) {
    // The cap is inclusive: exactly kMaxPasswordBytes bytes still verify, one byte more does not.
    const std::string longest(kMaxPasswordBytes, 'p');
    const std::string past = longest + "p";
    EXPECT_TRUE(verify_password(longest, hash_password(longest)));
    // Even against its own hash: such a password is never stored, so it is never hashed.
    EXPECT_FALSE(verify_password(past, hash_password(past)));
}

TEST(AuthPasswords, KnownHashVerifies) {
    // Salt "0123456789abcdef", key = PBKDF2-HMAC-SHA256("hunter2", salt, 100000, 32).
    const std::string salt = "0123456789abcdef";
    // Building the stored text from the primitives pins the iteration count and layout
    // independently of hash_password. If both sides changed together, the round-trip tests would
    // still pass while hashes already stored stopped verifying; this test would fail.
    const auto key = pbkdf2_hmac_sha256("hunter2", salt, 100000, 32);
    const auto encode = [](std::string_view b) {
        return base64_encode(b, Base64Alphabet::standard, Base64Padding::padded);
    };
    const auto stored = encode(salt) + "$" + encode(key);
    EXPECT_TRUE(verify_password("hunter2", stored));
    // A shorter stored key is compared over its own length, as the format allows.
    EXPECT_TRUE(verify_password("hunter2", encode(salt) + "$" + encode(key.substr(0, 16))));
}

TEST(AuthPasswords, MalformedStoredTextsNeverMatch) {
    const auto good = hash_password("pw");
    const auto dollar = good.find('$');
    // Splitting a good hash lets the rows below spoil one part and keep the rest valid. The empty
    // key part matters most: as a stored key is compared over its own length, a key of zero bytes
    // would match every password if it were accepted.
    const std::string salt = good.substr(0, dollar), key = good.substr(dollar + 1);
    const std::string malformed[] = {
        "",
        "no-dollar-at-all",
        salt + key,                                   // no "$"
        salt + "$",                                   // empty key part
        "$" + key,                                    // empty salt is fine, key wrong
        salt + "$" + key.substr(0, key.size() - 1),   // "=" padding cut
        salt.substr(0, salt.size() - 2) + "$" + key,  // salt padding cut
        salt + "$" + key + "$",                       // extra "$" in the key part
        salt + "$" + key + "=",                       // superfluous padding
        salt + "$ " + key,                            // blank inside
    };
    for (const auto& stored : malformed) {
        EXPECT_FALSE(verify_password("pw", stored)) << stored;
    }
}

// The guard is a member, so the key is set before the test body runs and restored after it; a test
// may still cover it with a guard of its own.
class AuthSecretCipher : public ::testing::Test {
  protected:
    ScopedSecretKey key_{"unit-test-secret"};
};

// The time and IV are passed in, which makes sealing repeatable and lets the whole token be
// compared. The keys are passed in too, so the fixture's key plays no part here.
TEST_F(AuthSecretCipher, FernetPublishedVector) {
    // The published Fernet vector: key cw_0x689…, time 499162800, IV 00…0f, "hello".
    const auto keys =
        base64_decode("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=", Base64Alphabet::url_safe,
                      Base64Padding::padded);
    ASSERT_TRUE(keys);
    std::string iv;
    // Appends the byte values 0 to 15; the first is a zero byte, which a string literal without a
    // length would lose.
    for (char i = 0; i < 16; ++i) iv += i;
    const std::string token =
        "gAAAAAAdwJ6wAAECAwQFBgcICQoLDA0ODy021cpGVWKZ_eEwCGM4BLLF_5CV9dOPmrhuVUPgJobwOz7JcbmrR64jVm"
        "pU4IwqDA==";
    EXPECT_EQ(seal_secret_token("hello", *keys, 499162800, iv), token);
    EXPECT_EQ(open_secret_token(token, *keys), "hello");
}

// A token holds 1 version byte, 8 of time, 16 of IV, the ciphertext and 32 of MAC, so 57 bytes
// plus whole blocks. 15 characters fill one block: 73 bytes, or 25 base64 groups, 100 characters.
// 16 characters need two blocks: 89 bytes and 120 characters. The last row counts as 13 bytes, not
// 9 letters.
TEST_F(AuthSecretCipher, RoundTripLengthsAndPadding) {
    const struct {
        std::string plain;
        std::size_t length;
    } cases[] = {{"a", 100},
                 {std::string(15, 'x'), 100},
                 {std::string(16, 'x'), 120},
                 {std::string(31, 'x'), 120},
                 {std::string(32, 'x'), 140},
                 {"p\xC3\xA4ss\xE2\x80\x94w\xC3\xB6rd", 100}};
    for (const auto& c : cases) {
        const auto token = encrypt_secret(c.plain);
        ASSERT_TRUE(token);
        EXPECT_EQ(token->size(), c.length);
        // 0x80 begins with the bits 100000, which is "g"; the two zero bits left over and the top
        // four bits of the time, zero for present dates, give "A".
        EXPECT_EQ(token->substr(0, 2), "gA");  // version byte 0x80
        EXPECT_EQ(decrypt_secret(*token), c.plain);
        // Decryption is lenient about "=" at the end: a token opens with the padding removed and
        // with two signs too many, although base64_decode itself refuses both in padded mode.
        auto trimmed = *token;
        while (trimmed.back() == '=') trimmed.pop_back();
        EXPECT_EQ(decrypt_secret(trimmed), c.plain);
        EXPECT_EQ(decrypt_secret(*token + "=="), c.plain);
    }
    // A fresh IV for each call makes equal texts give different tokens, so tokens can't be
    // compared to find out whether the secrets are equal.
    EXPECT_NE(*encrypt_secret("same"), *encrypt_secret("same"));
}

// Empty text stays empty instead of becoming a token. decrypt_secret finds nothing to open in it,
// and decrypt_stored_password then returns its input, so an empty password survives being stored
// and read.
TEST_F(AuthSecretCipher, EmptyTextIsNeverEnciphered) {
    EXPECT_EQ(encrypt_secret(""), std::string());
    EXPECT_EQ(decrypt_secret(""), std::nullopt);
    EXPECT_EQ(decrypt_stored_password(""), "");
}

TEST_F(AuthSecretCipher, EveryChangedCharacterIsRefused) {
    const auto token = *encrypt_secret("db-password");
    // The 11-byte text makes a 73-byte token, which ends in "==", so the search finds a sign at
    // index 98 and positions 0 to 97 are tested.
    const auto body_end = token.find('=');
    for (std::size_t i = 0; i < body_end; ++i) {
        auto damaged = token;
        // The replacement always differs from the old character. In the last position, turning "A"
        // into "B" changes only unused bits and leaves the decoded bytes and their MAC intact, so
        // that refusal depends on strict base64 decoding.
        damaged[i] = damaged[i] == 'A' ? 'B' : 'A';
        EXPECT_EQ(decrypt_secret(damaged), std::nullopt) << "position " << i;
        EXPECT_EQ(decrypt_stored_password(damaged), damaged);
    }
}

TEST_F(AuthSecretCipher, ShortAndHeaderOnlyTokensAreRefused) {
    const auto keys = *derive_secret_keys();
    const auto encode = [](std::string_view b) {
        return base64_encode(b, Base64Alphabet::url_safe, Base64Padding::padded);
    };
    // 57 bytes with a valid MAC but no ciphertext.
    std::string header_only = std::string("\x80", 1) + std::string(24, '\0');
    // The first 16 of the 32 derived bytes are the signing key. With a correct MAC, the refusal
    // must come from the check for missing ciphertext: 1 + 24 + 32 = 57 bytes.
    header_only += hmac_sha256(std::string_view(keys).substr(0, 16), header_only);
    EXPECT_EQ(header_only.size(), 57u);
    EXPECT_EQ(decrypt_secret(encode(header_only)), std::nullopt);
    EXPECT_EQ(decrypt_secret(encode(header_only.substr(0, 56))), std::nullopt);
    // A correct MAC over a ciphertext that is not whole blocks.
    std::string ragged = std::string("\x80", 1) + std::string(24, '\0') + std::string(17, 'c');
    // Seventeen ciphertext bytes are one more than a block, and the valid MAC lets the token get
    // as far as decryption.
    ragged += hmac_sha256(std::string_view(keys).substr(0, 16), ragged);
    EXPECT_EQ(decrypt_secret(encode(ragged)), std::nullopt);
    // A correct MAC over plaintext bytes that are not UTF-8.
    const auto not_utf8 = seal_secret_token("\xFF\xFE", keys, 1, std::string(16, 'i'));
    EXPECT_EQ(decrypt_secret(not_utf8), std::nullopt);
}

TEST_F(AuthSecretCipher, PlainTextPasswordsPassThrough) {
    // The samples include the usual start of a token and a text that is valid base64, so neither
    // may be enough to treat a password as enciphered.
    for (const std::string plain : {"hunter2", "gAAAAA", "not base64 at all!", "Zm9v"}) {
        EXPECT_EQ(decrypt_secret(plain), std::nullopt);
        EXPECT_EQ(decrypt_stored_password(plain), plain);
    }
}

TEST_F(AuthSecretCipher, AnotherKeyCannotDecipher) {
    const auto token = *encrypt_secret("db-password");
    // This guard covers the fixture's key until the test ends; the token made before it was sealed
    // under the old one.
    ScopedSecretKey other("another-secret");
    EXPECT_EQ(decrypt_secret(token), std::nullopt);
    EXPECT_EQ(decrypt_stored_password(token), token);
}

TEST(AuthSecretKey, MissingOrEmptyKey) {
    ScopedSecretKey with("k");
    const auto token = *encrypt_secret("pw");
    // The two values are different states of the environment, variable absent and variable set to
    // nothing, and both must count as no key.
    for (const auto& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedSecretKey without(value);
        EXPECT_EQ(secret_key_setting(), std::nullopt);
        EXPECT_EQ(derive_secret_keys(), std::nullopt);
        const auto encrypted = encrypt_secret("pw");
        ASSERT_FALSE(encrypted);
        EXPECT_NE(encrypted.error().message.find("TBN_SECRET_KEY"), std::string::npos);
        // Empty text needs no key, so it succeeds even where encrypting "pw" reports an error.
        EXPECT_EQ(encrypt_secret(""), std::string());
        EXPECT_EQ(decrypt_secret(token), std::nullopt);
        EXPECT_EQ(decrypt_stored_password(token), token);
    }
}

TEST(AuthSecretKey, KeyThatIsNotUtf8CountsAsMissing) {
    ScopedSecretKey bad(std::string("\xFF\xFE"));
    EXPECT_EQ(secret_key_setting(), std::nullopt);
}

TEST(AuthSecretKey, DerivedKeysAreSha256OfTheText) {
    ScopedSecretKey key("abc");
    // The derivation is a single SHA-256 without a salt, so the same setting gives the same keys
    // in every process. Changing it would make stored tokens unreadable.
    EXPECT_EQ(derive_secret_keys(), sha256("abc"));
}

// The independent side: python3-cryptography's Fernet keyed with the 32 derived bytes.
std::optional<std::string> run_fernet_check(const std::string& mode, const std::string& secret,
                                            const std::string& text) {
    // The child process inherits these variables, so secret and text reach the script without
    // passing through the shell's quoting; the command line carries only the script path and the
    // mode.
    setenv("FERNET_SECRET", secret.c_str(), 1);
    setenv("FERNET_TEXT", text.c_str(), 1);
    // From the fixtures' absolute path: __FILE__ is relative when ccache rewrites the paths.
    const auto script =
        std::filesystem::path(TBN_FIXTURES).parent_path() / "e2e" / "fernet_check.py";
    const std::string command = "/usr/bin/python3 " + script.string() + " " + mode;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[256];
    while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // The output is read to its end before the pipe is closed. A non-zero exit status is how the
    // script's refusal arrives, so nullopt can mean either a refused token or a script that could
    // not run.
    if (pclose(pipe) != 0) return std::nullopt;
    return out;
}

// Testing both directions shows that the token format is shared: a round trip through our own code
// alone would also pass if sealing and opening had the same mistake.
TEST(AuthSecretInterop, IndependentFernetReadsOursAndWeReadItsTokens) {
    const std::string secret = "interop-secret-\xE2\x9C\x93";
    ScopedSecretKey key(secret);
    for (const std::string& plain : std::initializer_list<std::string>{
             "x", "p\xC3\xA4ssw\xC3\xB6rd with blanks", std::string(40, 'z')}) {
        const auto ours = *encrypt_secret(plain);
        EXPECT_EQ(run_fernet_check("decrypt", secret, ours), plain);
        const auto theirs = run_fernet_check("encrypt", secret, plain);
        ASSERT_TRUE(theirs);
        EXPECT_EQ(decrypt_secret(*theirs), plain);
    }
    // Theirs under another key is not ours to read, and ours not theirs.
    const auto foreign = run_fernet_check("encrypt", "other-secret", "pw");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(decrypt_secret(*foreign), std::nullopt);
    EXPECT_EQ(run_fernet_check("decrypt", "other-secret", *encrypt_secret("pw")), std::nullopt);
}

TEST(AuthRandomText, LengthsAndAlphabet) {
    EXPECT_EQ(random_text(0), "");
    const std::regex hex("[0-9a-f]*");
    std::set<char> seen;
    // The odd lengths matter because a random byte gives two hex digits, so an odd count can't
    // come from whole bytes alone.
    for (const std::size_t n : {1u, 4u, 8u, 12u, 33u}) {
        const auto text = random_text(n);
        EXPECT_EQ(text.size(), n);
        EXPECT_TRUE(std::regex_match(text, hex)) << text;
        seen.insert(text.begin(), text.end());
    }
    // The lengths above give 1 + 4 + 8 + 12 + 33 = 58 digits and these rounds 50 * 12 = 600, which
    // makes the 658 counted below.
    for (int i = 0; i < 50; ++i) {
        const auto text = random_text(12);
        seen.insert(text.begin(), text.end());
    }
    EXPECT_EQ(seen.size(), 16u);  // 658 digits miss one of 16 values with odds below 1e-11
}

TEST(AuthRandomText, UniqueFileNameSkipsTakenNames) {
    const auto dir = std::filesystem::temp_directory_path() / ("tbn_names_" + random_text(8));
    std::filesystem::create_directories(dir);
    // Take all 1-digit names but "7": the only free name must come back.
    for (const char c : std::string_view("0123456789abcdef")) {
        // The temporary stream closes at the end of the statement, so the file exists before the
        // names are searched.
        if (c != '7') std::ofstream(dir / (std::string("custom_") + c + ".png")) << "x";
    }
    // The function only picks a name and creates no file, so repeated calls keep returning the one
    // that is free. Once that file exists too, the search must give up with an empty result
    // instead of going on.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(unique_random_file_name(dir, "custom_", 1, ".png"), "custom_7.png");
    }
    std::ofstream(dir / "custom_7.png") << "x";
    EXPECT_FALSE(unique_random_file_name(dir, "custom_", 1, ".png"));
    const auto free = unique_random_file_name(dir, "report_", 8, ".xlsx");
    ASSERT_TRUE(free);
    EXPECT_TRUE(std::regex_match(*free, std::regex("report_[0-9a-f]{8}\\.xlsx")));
    std::filesystem::remove_all(dir);
}

TEST(AuthRandomText, TimestampShape) {
    const auto text = timestamp_text();
    // The pattern has to match the whole text, so a zone suffix or a fraction of other than six
    // digits would fail.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6})")))
        << text;
}

}  // namespace
}  // namespace tbn
