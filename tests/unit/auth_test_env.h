// Test helpers for the auth and models units: a scoped TBN_SECRET_KEY, hex for known answers,
// and an in-memory configuration database with its tables and built-in roles.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "config_db_base.h"

namespace tbn::testing {

// Sets (or, with none, removes) TBN_SECRET_KEY for one test and restores it afterwards.
class ScopedSecretKey {
  public:
    // The old value is copied before apply runs, since setenv may invalidate the pointer that
    // getenv returned. If the variable was absent, saved_ stays empty and the destructor removes
    // it again.
    explicit ScopedSecretKey(std::optional<std::string> value) {
        if (const char* old = std::getenv("TBN_SECRET_KEY")) saved_ = old;
        apply(value);
    }
    ~ScopedSecretKey() { apply(saved_); }
    // A copy would restore the variable a second time, at the wrong moment. Nested guards work
    // because they are destroyed in reverse order.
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

// Reads two digits per byte, so "fbff" gives FB FF; a single digit left at the end is dropped.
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
    // The bytes must be read as unsigned: a negative char would shift to a negative index. FB
    // gives 15 and 11, hence "fb".
    for (const unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

class ConfigDbFixture : public ConfigDbBase {
  protected:
    void SetUp() override { open_config(":memory:"); }
    std::int64_t role_id(const std::string& name) {
        // The role must exist, as the result is dereferenced unchecked.
        return *query_int("SELECT id FROM roles WHERE name=?1", {name});
    }
    std::int64_t add_user(const std::string& username, std::int64_t role, bool active = true,
                          bool superuser = false) {
        // One guard covers both the insert and the id read after it, so no other insert can come
        // between them.
        auto guard = db();
        EXPECT_TRUE(guard.execute(
            "INSERT INTO users(username, display_name, password_hash, role_id, is_active, "
            "is_superuser) VALUES (?1,?2,'h',?3,?4,?5)",
            {username, "Name of " + username, role, std::int64_t{active},
             std::int64_t{superuser}}));
        return guard.last_insert_id();
    }
};

}  // namespace tbn::testing
