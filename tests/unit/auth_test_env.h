// Test helpers for the auth units: a scoped TBN_SECRET_KEY and hex decoding of known answers.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace tbn::testing {

// Sets (or, with none, removes) TBN_SECRET_KEY for one test and restores it afterwards.
class ScopedSecretKey {
  public:
    explicit ScopedSecretKey(std::optional<std::string> value) {
        if (const char* old = std::getenv("TBN_SECRET_KEY")) saved_ = old;
        apply(value);
    }
    ~ScopedSecretKey() { apply(saved_); }
    ScopedSecretKey(const ScopedSecretKey&) = delete;
    ScopedSecretKey& operator=(const ScopedSecretKey&) = delete;

  private:
    static void apply(const std::optional<std::string>& value) {
        if (value) {
            setenv("TBN_SECRET_KEY", value->c_str(), 1);
        } else {
            unsetenv("TBN_SECRET_KEY");
        }
    }
    std::optional<std::string> saved_;
};

inline std::string from_hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return out;
}

inline std::string to_hex(std::string_view bytes) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

}  // namespace tbn::testing
