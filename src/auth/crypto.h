// Thin wrappers over OpenSSL's primitives: SHA-256, HMAC-SHA256, PBKDF2, AES-128-CBC, the secure
// random source and constant-time comparison. Byte strings are std::string. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tbn {

std::string sha256(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);

// PBKDF2 with HMAC-SHA256 (RFC 8018); exactly `key_length` bytes.
std::string pbkdf2_hmac_sha256(std::string_view password, std::string_view salt,
                               std::uint32_t iterations, std::size_t key_length);

// Bytes from the per-thread generator that OpenSSL seeds from the operating system.
std::string random_bytes(std::size_t count);

// Every byte is examined; strings of different lengths are unequal.
bool constant_time_equal(std::string_view a, std::string_view b);

// AES-128-CBC with PKCS#7 padding; key and iv are 16 bytes.
std::string aes128_cbc_encrypt(std::string_view key, std::string_view iv, std::string_view plain);
// None for a ciphertext that is empty, not a multiple of 16, or whose padding is invalid.
std::optional<std::string> aes128_cbc_decrypt(std::string_view key, std::string_view iv,
                                              std::string_view cipher);

}  // namespace tbn
