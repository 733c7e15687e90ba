/*
 * Checks the hashing, key derivation, AES-CBC, base64 and UTF-8 primitives by comparing their
 * output with known answers and by feeding them input they must refuse. Digests come back as raw
 * bytes, so to_hex turns them into text before comparison, while from_hex builds inputs that have
 * no readable spelling. The larger tests loop over a table of case structs and stream the input
 * into the failure message, because one assertion line serves many rows. No state is shared
 * between the tests, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "auth/base64.h"
#include "auth/crypto.h"
#include "auth_test_env.h"
#include "util/utf8.h"

namespace tbn {
namespace {

using testing::from_hex;
using testing::to_hex;

TEST(AuthCrypto, Sha256AndHmacKnownAnswers) {
    EXPECT_EQ(to_hex(sha256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // RFC 4231, test cases 2 and 1.
    EXPECT_EQ(to_hex(hmac_sha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(to_hex(hmac_sha256(std::string(20, '\x0b'), "Hi There")),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    // An empty key and message are valid input; the size is that of the raw digest, 32 bytes, not
    // of its 64 hex digits.
    EXPECT_EQ(hmac_sha256("", "").size(), 32u);
}

// The expected hex also sets how many bytes are requested, so a row needs no length field.
struct Pbkdf2Case {
    std::string password, salt;
    std::uint32_t iterations;
    std::string hex;
};

// The explicit lengths 9 and 5 keep the embedded zero bytes: built from a plain literal, the
// password would end after "pass" and the salt after "sa".
TEST(AuthCrypto, Pbkdf2HmacSha256PublishedVectors) {
    // RFC 7914 section 11 and the widely published SHA-256 counterparts of RFC 6070.
    const Pbkdf2Case cases[] = {
        {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
        {"password", "salt", 4096,
         "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
         "89b69d0516f829893c696226650a8687"},
        {"passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
    };
    for (const auto& c : cases) {
        // Two hex digits stand for one byte, so rows of 32, 64, 80 and 128 digits request 16, 32,
        // 40 and 64 bytes. That covers output shorter than, equal to and longer than one 32-byte
        // HMAC block.
        EXPECT_EQ(to_hex(pbkdf2_hmac_sha256(c.password, c.salt, c.iterations, c.hex.size() / 2)),
                  c.hex)
            << c.password << " / " << c.iterations;
    }
}

// Only the results are checked here, not the timing: a difference in the last byte, in the length
// and in the first byte must each give false.
TEST(AuthCrypto, ConstantTimeEqual) {
    EXPECT_TRUE(constant_time_equal("", ""));
    EXPECT_TRUE(constant_time_equal("abc", "abc"));
    EXPECT_FALSE(constant_time_equal("abc", "abd"));
    EXPECT_FALSE(constant_time_equal("abc", "ab"));
    EXPECT_FALSE(constant_time_equal("xbc", "abc"));
}

TEST(AuthCrypto, AesCbcRoundTripAndBadCiphertexts) {
    const std::string key(16, 'k'), iv(16, 'i');
    for (const std::string& plain :
         std::initializer_list<std::string>{"", "a", std::string(15, 'x'), std::string(16, 'y')}) {
        const auto cipher = aes128_cbc_encrypt(key, iv, plain);
        // Padding adds at least one byte, so a text that already fills its block grows by a whole
        // one: 0, 1 and 15 bytes give 16, but 16 bytes give (16 / 16 + 1) * 16 = 32.
        EXPECT_EQ(cipher.size(), (plain.size() / 16 + 1) * 16);
        EXPECT_EQ(aes128_cbc_decrypt(key, iv, cipher), plain);
    }
    // Even an empty plaintext enciphers to 16 bytes, so an empty ciphertext is an error and not an
    // empty result.
    EXPECT_EQ(aes128_cbc_decrypt(key, iv, ""), std::nullopt);
    EXPECT_EQ(aes128_cbc_decrypt(key, iv, std::string(15, 'c')), std::nullopt);
}

TEST(AuthCrypto, RandomBytesDiffer) {
    EXPECT_EQ(random_bytes(0), "");
    EXPECT_EQ(random_bytes(16).size(), 16u);
    EXPECT_NE(random_bytes(16), random_bytes(16));
}

struct Base64Case {
    std::string bytes, standard, url_unpadded;
};

// The last two rows reach alphabet positions 62 and 63, where the standard and URL-safe spellings
// differ. Bytes fb ff split into 111110, 111111 and 1111 filled up with 00, that is 62, 63 and 60:
// "+/8" or "-_8".
TEST(AuthBase64, Rfc4648Vectors) {
    const Base64Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {from_hex("fbff"), "+/8=", "-_8"},
        {from_hex("fbefbe"), "++++", "----"},
    };
    using enum Base64Alphabet;
    using enum Base64Padding;
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes, standard, padded), c.standard);
        EXPECT_EQ(base64_encode(c.bytes, url_safe, unpadded), c.url_unpadded);
        EXPECT_EQ(base64_decode(c.standard, standard, padded), c.bytes) << c.standard;
        EXPECT_EQ(base64_decode(c.url_unpadded, url_safe, unpadded), c.bytes) << c.url_unpadded;
    }
}

struct Base64Refusal {
    std::string text;
    Base64Alphabet alphabet;
    Base64Padding padding;
};

// A byte string has one accepted spelling per mode. In "Zg==" the g is 100000 and its low four
// bits carry no data; h is 100001, so "Zh==" would give the same byte "f" and must be refused.
TEST(AuthBase64, NonCanonicalTextsAreRefused) {
    using enum Base64Alphabet;
    using enum Base64Padding;
    const Base64Refusal cases[] = {
        {"Zg", standard, padded},        // padding missing
        {"Zg=", standard, padded},       // padding short
        {"Zg===", standard, padded},     // padding long
        {"Z===", standard, padded},      // three pads
        {"====", standard, padded},      // only pads
        {"Zg==Zg==", standard, padded},  // pad inside
        {"Zh==", standard, padded},      // unused bits set
        {"Zm9=", standard, padded},      // unused bits set
        {"Zm9v\n", standard, padded},    // line break
        {"Zm 9v", standard, padded},     // blank
        {"-_8=", standard, padded},      // URL-safe characters in standard
        {"+/8=", url_safe, padded},      // standard characters in URL-safe
        {"Zg==", url_safe, unpadded},    // padding where none belongs
        {"Z", url_safe, unpadded},       // one character cannot be whole bytes
        {"Zh", url_safe, unpadded},      // unused bits set
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_decode(c.text, c.alphabet, c.padding), std::nullopt) << c.text;
    }
}

TEST(AuthUtf8, Validity) {
    EXPECT_TRUE(is_valid_utf8(""));
    // Covers sequences of two, three and four bytes among ASCII characters.
    EXPECT_TRUE(is_valid_utf8("p\xC3\xA4ss \xE2\x80\x94 \xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("\xFF"));
    EXPECT_FALSE(is_valid_utf8("\xC3"));          // cut sequence
    // C0 AF would spell "/" (2F) in two bytes, and ED A0 80 in the next check would be U+D800;
    // UTF-8 forbids both although their bit patterns look regular.
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
}

}  // namespace
}  // namespace tbn
