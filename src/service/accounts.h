// The signed-in user's own account for the browser's and the app's routes alike: the sign-in,
// whose check costs the same whether the name exists or not, the browser's registration, and
// changes of one's own display name and password. Each operation takes the configuration-database
// lock itself and hashes passwords outside it. Stateless; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "store/db.h"
#include "store/users.h"
#include "util/error.h"

namespace tbn::service {

// Where the two families' own-account routes differ.
struct OwnAccountRules {
    // The browser's: a name or password past its cap is refused before the lookup and the hash.
    bool refuses_past_caps = false;
    // The refusal of an empty new password.
    std::string_view empty_new_password = {};
};
inline constexpr OwnAccountRules kBrowserOwnAccount{
    .refuses_past_caps = true, .empty_new_password = "New password cannot be empty"};
inline constexpr OwnAccountRules kAppOwnAccount{.refuses_past_caps = false,
                                                .empty_new_password = "Password cannot be empty"};

// Why a sign-in is refused; each route family words and answers it. An unknown name and a wrong
// password are one refusal; an inactive account is told only to whoever knows its password.
enum class SignInRefusal { BadCredentials, Inactive };

// The account the name and password sign in as.
Fallible<store::AuthUser, SignInRefusal> sign_in(store::SharedDb& shared, std::string_view username,
                                                 std::string_view password,
                                                 const OwnAccountRules& rules);

// As sent; the names are trimmed of Unicode white space, an empty display name is the username.
struct Registration {
    std::string username = {};
    std::string display_name = {};
    std::string password = {};
};
struct Registered {
    // The first account: active, and the Super Administrator. Later ones wait for approval.
    bool super_administrator = false;
};
// Refused: an empty name or password, then one past its cap, then a taken name. A failure when
// the configuration database has no roles.
Result<Registered> register_account(store::SharedDb& shared, const Registration& registration);

// The account of that name, as it reads now; NotFound "User not found" when it cannot be read.
Result<store::AuthUser> account_named(store::SharedDb& shared, std::string_view username);

Result<> change_display_name(store::SharedDb& shared, std::int64_t account_id,
                             const std::string& display_name);

// Refused "Current password is incorrect" unless `old_password` matches the account's stored
// hash, then an empty new password (the rules' text) or one past its cap.
Result<> change_own_password(store::SharedDb& shared, const store::AuthUser& account,
                             std::string_view old_password, std::string_view new_password,
                             const OwnAccountRules& rules);

}  // namespace tbn::service
