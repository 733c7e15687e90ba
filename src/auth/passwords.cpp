/*
 * Turns a password into a salted PBKDF2 hash in text form and checks one by deriving again with
 * the salt taken from the stored text. The iteration count is not part of that text, so both
 * directions rely on the same constant, and changing it makes existing hashes fail.
 */
#include "auth/passwords.h"

#include "auth/base64.h"
#include "auth/credential_limits.h"
#include "auth/crypto.h"

namespace tbn {
namespace {

constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kKeySize = 32;

std::string encode(std::string_view bytes) {
    return base64_encode(bytes, Base64Alphabet::standard, Base64Padding::padded);
}

}  // namespace

std::string hash_password(std::string_view password) {
    const auto salt = random_bytes(kSaltSize);
    const auto key = pbkdf2_hmac_sha256(password, salt, kPasswordIterations, kKeySize);
    return encode(salt) + "$" + encode(key);
}

bool verify_password(std::string_view password, std::string_view stored) {
    // No password this long is ever stored, so it is wrong without the costly check.
    if (password.size() > kMaxPasswordBytes) return false;
    const auto dollar = stored.find('$');
    if (dollar == std::string_view::npos) return false;
    const auto salt =
        base64_decode(stored.substr(0, dollar), Base64Alphabet::standard, Base64Padding::padded);
    const auto key =
        base64_decode(stored.substr(dollar + 1), Base64Alphabet::standard, Base64Padding::padded);
    // An empty key must be refused: zero derived bytes would equal it for every password.
    if (!salt || !key || key->empty()) return false;
    const auto derived = pbkdf2_hmac_sha256(password, *salt, kPasswordIterations, key->size());
    return constant_time_equal(derived, *key);
}

}  // namespace tbn
