/*
 * Runs hashing, key derivation, random generation and AES-128-CBC through OpenSSL and returns the
 * raw bytes as strings. Encryption, HMAC, derivation and the random source throw when OpenSSL
 * reports a failure, while a ciphertext that does not decipher gives an empty optional. Both
 * cipher directions share one routine steered by a flag, and each run owns its own context, so
 * nothing carries over between calls.
 */
#include "auth/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>
#include <stdexcept>

namespace tbn {
namespace {

const unsigned char* bytes_of(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* bytes_of(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// OpenSSL gets bare pointers and reads 16 bytes from both, so the sizes must be checked before the
// call. The returned owner frees the context on every way out, exceptions included.
CipherContext new_cipher_context(std::string_view key, std::string_view iv) {
    if (key.size() != 16 || iv.size() != 16) {
        throw std::invalid_argument("AES-128-CBC needs a 16-byte key and initialisation vector");
    }
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) throw std::bad_alloc();
    return ctx;
}

// One pass of AES-128-CBC with PKCS#7 padding; none when the padding does not check out.
std::optional<std::string> run_aes128_cbc(std::string_view key, std::string_view iv,
                                          std::string_view input, bool encrypt) {
    auto ctx = new_cipher_context(key, iv);
    // Padding adds 1 to 16 bytes: 5 bytes of input become 16 and 16 become 32. The extra block
    // makes room for that, and the resize below cuts off what was not used.
    std::string out(input.size() + 16, '\0');
    int written = 0;
    int final_written = 0;
    // Update writes the blocks it can finish, and the final call adds the last one or, when
    // decrypting, checks and strips its padding. It must therefore write directly behind the bytes
    // that update reported.
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, bytes_of(key), bytes_of(iv),
                          encrypt ? 1 : 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), bytes_of(out), &written, bytes_of(input),
                         static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), bytes_of(out) + written, &final_written) != 1) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(written + final_written));
    return out;
}

}  // namespace

std::string sha256(std::string_view data) {
    std::string out(SHA256_DIGEST_LENGTH, '\0');
    SHA256(bytes_of(data), data.size(), bytes_of(out));
    return out;
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
    // Sized for the largest digest OpenSSL supports; the call reports the real length, 32 bytes
    // here, and the string is cut to it.
    std::string out(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    // An empty key is legal for HMAC; OpenSSL wants a non-null pointer for it.
    static const unsigned char empty_key = 0;
    const unsigned char* key_bytes = key.empty() ? &empty_key : bytes_of(key);
    if (!HMAC(EVP_sha256(), key_bytes, static_cast<int>(key.size()), bytes_of(data), data.size(),
              bytes_of(out), &length)) {
        throw std::runtime_error("HMAC-SHA256 failed");
    }
    out.resize(length);
    return out;
}

std::string pbkdf2_hmac_sha256(std::string_view password, std::string_view salt,
                               std::uint32_t iterations, std::size_t key_length) {
    std::string out(key_length, '\0');
    if (key_length == 0) return out;
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), bytes_of(salt),
                          static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                          static_cast<int>(key_length), bytes_of(out)) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return out;
}

std::string random_bytes(std::size_t count) {
    std::string out(count, '\0');
    // A failing source has to throw, or the zero-filled string would pass for random bytes.
    if (count > 0 && RAND_bytes(bytes_of(out), static_cast<int>(count)) != 1) {
        throw std::runtime_error("the secure random source failed");
    }
    return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp reads the same number of bytes from both sides, so the lengths must match
    // first. Unlike memcmp, its running time does not depend on where the bytes differ.
    if (a.size() != b.size()) return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string aes128_cbc_encrypt(std::string_view key, std::string_view iv, std::string_view plain) {
    auto cipher = run_aes128_cbc(key, iv, plain, true);
    if (!cipher) throw std::runtime_error("AES-128-CBC encryption failed");
    return *std::move(cipher);
}

std::optional<std::string> aes128_cbc_decrypt(std::string_view key, std::string_view iv,
                                              std::string_view cipher) {
    // Padding makes even an empty plaintext one full block, so encryption never produces these
    // lengths. A result from this function means only that the padding checked out, which a wrong
    // key can pass by chance; a MAC is what proves the text genuine.
    if (cipher.empty() || cipher.size() % 16 != 0) return std::nullopt;
    return run_aes128_cbc(key, iv, cipher, false);
}

}  // namespace tbn
