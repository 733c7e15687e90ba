/*
 * Seals a text into an encrypted, authenticated token and opens it again. Sealing strings together
 * version, time, vector and ciphertext and ends with a MAC over all of them; opening checks the
 * outer shape, then the MAC, and deciphers last. Half of the derived bytes serves the MAC and the
 * other half the cipher. The time is written but not looked at on opening, so tokens do not
 * expire.
 */
#include "auth/secret_cipher.h"

#include <chrono>

#include "auth/base64.h"
#include "auth/crypto.h"
#include "auth/secret_key.h"
#include "util/utf8.h"

namespace tbn {
namespace {

constexpr char kVersion = '\x80';
// The version is byte 0, the time bytes 1 to 8 and the vector bytes 9 to 24. The ciphertext starts
// at 25 and ends 32 bytes before the end, where the MAC begins.
constexpr std::size_t kHeaderSize = 1 + 8 + 16;
constexpr std::size_t kMacSize = 32;

// Both key halves are views into the caller's string, which must outlive them.
std::string_view mac_key(std::string_view derived) {
    return derived.substr(0, 16);
}
std::string_view cipher_key(std::string_view derived) {
    return derived.substr(16, 16);
}

std::uint64_t seconds_since_epoch() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // A clock set before 1970 gives 0 instead of wrapping round to a huge unsigned number.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// Filled from the last byte backwards: 258 becomes six zero bytes, then 1 and 2.
std::string big_endian_u64(std::uint64_t value) {
    std::string out(8, '\0');
    for (int i = 7; i >= 0; --i, value >>= 8)
        out[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
    return out;
}

// The token's bytes when the text has the outer shape of one (Base64, length, version byte).
std::optional<std::string> decode_token_bytes(std::string_view token) {
    // Padding that was cut off or lengthened is forgiven.
    while (!token.empty() && token.back() == '=') token.remove_suffix(1);
    if (token.empty()) return std::nullopt;
    std::string text(token);
    // Six characters get two '=' and a multiple of four gets none. A remainder of one gets three,
    // which the strict decoder refuses.
    text.append((4 - text.size() % 4) % 4, '=');
    auto bytes = base64_decode(text, Base64Alphabet::url_safe, Base64Padding::padded);
    // The minimum of 57 bytes is what makes the fixed offsets and the subtraction in
    // open_token_bytes valid.
    if (!bytes || bytes->size() < kHeaderSize + kMacSize || (*bytes)[0] != kVersion) {
        return std::nullopt;
    }
    return bytes;
}

// The MAC is checked before anything is deciphered.
std::optional<std::string> open_token_bytes(std::string_view all, std::string_view derived_keys) {
    const auto signed_part = all.substr(0, all.size() - kMacSize);
    if (!constant_time_equal(hmac_sha256(mac_key(derived_keys), signed_part),
                             all.substr(signed_part.size()))) {
        return std::nullopt;
    }
    auto plain = aes128_cbc_decrypt(cipher_key(derived_keys), all.substr(9, 16),
                                    signed_part.substr(kHeaderSize));
    if (!plain || !is_valid_utf8(*plain)) return std::nullopt;
    return plain;
}

}  // namespace

std::string seal_secret_token(std::string_view plaintext, std::string_view derived_keys,
                              std::uint64_t time, std::string_view iv) {
    std::string token;
    token += kVersion;
    token += big_endian_u64(time);
    token += iv;
    token += aes128_cbc_encrypt(cipher_key(derived_keys), iv, plaintext);
    // The MAC is computed before it is appended, so it covers everything written so far and not
    // itself. Any field added to the token must go in before this step.
    token += hmac_sha256(mac_key(derived_keys), token);
    return base64_encode(token, Base64Alphabet::url_safe, Base64Padding::padded);
}

std::optional<std::string> open_secret_token(std::string_view token,
                                             std::string_view derived_keys) {
    const auto bytes = decode_token_bytes(token);
    if (!bytes) return std::nullopt;
    return open_token_bytes(*bytes, derived_keys);
}

Result<std::string> encrypt_secret(std::string_view plaintext) {
    if (plaintext.empty()) return std::string();
    const auto keys = derive_secret_keys();
    if (!keys) return fail(missing_secret_key_message());
    // The vector is drawn anew for each call, so sealing the same text twice gives different
    // tokens.
    return seal_secret_token(plaintext, *keys, seconds_since_epoch(), random_bytes(16));
}

std::optional<std::string> decrypt_secret(std::string_view token) {
    // Malformed texts are refused before the key is read, so a password kept in plain text does
    // not log a missing key at every connection.
    const auto bytes = decode_token_bytes(token);
    if (!bytes) return std::nullopt;
    const auto keys = derive_secret_keys();
    if (!keys) return std::nullopt;
    return open_token_bytes(*bytes, *keys);
}

std::string decrypt_stored_password(std::string_view stored) {
    if (stored.empty()) return std::string();
    if (auto plain = decrypt_secret(stored)) return *std::move(plain);
    // A token made under another key, or read while no key is set, also ends here and is returned
    // unchanged.
    return std::string(stored);
}

}  // namespace tbn
