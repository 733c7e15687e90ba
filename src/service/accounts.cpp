/*
 * Carries out sign-in, registration and changes to one's own account against the configuration
 * database. The costly password work is kept outside the database lock: sign_in looks the user up,
 * lets the lock go and then verifies, while register_account and change_own_password hash first
 * and lock for the table work. Input is checked before hashing, so a refused request costs little.
 * Refusals carry a text for the user; most table errors go through database_failure instead.
 */
#include "service/accounts.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "auth/credential_limits.h"
#include "auth/passwords.h"
#include "store/roles_table.h"
#include "store/users_table.h"

namespace tbn::service {
namespace {

std::unexpected<Error> refused_own_account(std::string_view message) {
    return fail(ErrorKind::Refused, std::string(message));
}

// Leading and trailing Unicode White_Space removed.
std::string trim_unicode_space(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    auto begin = 0;
    // ICU's UTF-8 macros work with 32-bit offsets, so the text's size has to fit in one.
    auto end = static_cast<std::int32_t>(text.size());
    while (begin < end) {
        // U8_NEXT moves `next` past one code point and makes c negative for malformed UTF-8, which
        // ends the trimming and stays in the text. `begin` follows only once the character has
        // proved to be white space. A space, a no-break space (2 bytes), "ana" and a space are 7
        // bytes: begin stops at 3, end later at 6.
        auto next = begin;
        UChar32 c = 0;
        U8_NEXT(s, next, end, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    // Text made of white space alone has begin == end by now, so this loop does not run and the
    // result is empty.
    while (end > begin) {
        auto previous = end;
        UChar32 c = 0;
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return std::string(
        text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

// REQUIRES: the lock is held. The first account is made in the administrator role, later ones
// in the viewer role; without either, in the lowest role.
Result<std::int64_t> registration_role_id(store::Db& db, bool first_account) {
    if (auto id = store::role_id_by_name(db, first_account ? "admin" : "viewer")) return *id;
    auto lowest = store::lowest_role_id(db);
    if (!lowest) return fail("Roles missing, cannot register: " + lowest.error().message);
    return *lowest;
}

}  // namespace

Fallible<store::AuthUser, SignInRefusal> sign_in(store::SharedDb& shared, std::string_view username,
                                                 std::string_view password,
                                                 const OwnAccountRules& rules) {
    // No such account can exist; refused before the lookup and the hashing.
    if (rules.refuses_past_caps &&
        (username.size() > kMaxUsernameBytes || password.size() > kMaxPasswordBytes)) {
        return std::unexpected(SignInRefusal::BadCredentials);
    }
    // The lambda bounds the lock: `db` is destroyed when it returns, and only the result of the
    // lookup leaves it.
    auto user = [&] {
        auto db = store::lock_db(shared);
        return store::find_user_id_by_username(db, username);
    }();
    // The costly check runs after the lock is released, so sign-ins never stall other requests,
    // and runs for an unknown name too, so that the time taken does not tell the names.
    const bool password_ok =
        verify_password(password, user ? user->password_hash : kUnknownUserHash);
    // `!user` is tested as well as the password, so a password that happened to match the hash for
    // unknown names would still not sign in. A lookup that fails for another reason gets the same
    // answer.
    if (!user || !password_ok) return std::unexpected(SignInRefusal::BadCredentials);
    if (!user->is_active) return std::unexpected(SignInRefusal::Inactive);
    return *std::move(user);
}

Result<Registered> register_account(store::SharedDb& shared, const Registration& registration) {
    // Trimmed before the checks, so a name of blanks is refused as empty and outer blanks do not
    // count towards the cap. The password is taken exactly as sent.
    const auto username = trim_unicode_space(registration.username);
    const auto& password = registration.password;
    if (username.empty()) return refused_own_account("Username cannot be empty");
    if (password.empty()) return refused_own_account("Password cannot be empty");
    // The caps count bytes of UTF-8, not characters: ten letters "é" in composed form count as 20.
    if (username.size() > kMaxUsernameBytes) return refused_own_account(kUsernameTooLong);
    if (password.size() > kMaxPasswordBytes) return refused_own_account(kPasswordTooLong);
    auto display_name = trim_unicode_space(registration.display_name);
    if (display_name.empty()) display_name = username;
    // Hashed before the lock is taken; the checks and the insert below stay under one lock, so
    // two registrations cannot both find the table empty.
    const auto hash = hash_password(password);

    auto db = store::lock_db(shared);
    const auto taken = store::username_taken(db, username);
    // The outer test is for a query that failed, the inner one for its answer.
    if (!taken) return database_failure(taken.error());
    if (*taken) return refused_own_account("Username already exists");
    const auto count = store::count_users(db);
    if (!count) return database_failure(count.error());
    // This one flag sets the role, the active state and the superuser right. With a count of 0 the
    // account gets the admin role and both flags; with a count of 3 it gets the viewer role and
    // neither.
    const bool first_account = *count == 0;
    const auto role_id = registration_role_id(db, first_account);
    // Passed on unchanged, so the message that roles are missing reaches the caller.
    if (!role_id) return std::unexpected(role_id.error());
    const auto inserted = store::insert_user(db, {.username = username,
                                                  .display_name = display_name,
                                                  .password_hash = hash,
                                                  .role_id = *role_id,
                                                  .is_active = first_account,
                                                  .is_superuser = first_account});
    if (!inserted) return database_failure(inserted.error());
    return Registered{.super_administrator = first_account};
}

// The result is a snapshot: the lock ends on return, and a later change to the account, such as a
// new password hash, does not show in it.
Result<store::AuthUser> account_named(store::SharedDb& shared, std::string_view username) {
    auto db = store::lock_db(shared);
    auto user = store::find_user_id_by_username(db, username);
    if (!user) return lookup_failure(user.error(), "User not found");
    return *std::move(user);
}

// Nothing here trims the name or replaces an empty one, unlike registration; a caller that wants
// either must do it first.
Result<> change_display_name(store::SharedDb& shared, std::int64_t account_id,
                             const std::string& display_name) {
    auto db = store::lock_db(shared);
    if (auto updated = store::set_display_name(db, account_id, display_name); !updated) {
        return database_failure(updated.error());
    }
    return {};
}

Result<> change_own_password(store::SharedDb& shared, const store::AuthUser& account,
                             std::string_view old_password, std::string_view new_password,
                             const OwnAccountRules& rules) {
    // Compares with the hash in `account` as the caller read it, not with a fresh read of the
    // table, so `account` should be read shortly before the call.
    if (!verify_password(old_password, account.password_hash)) {
        return refused_own_account("Current password is incorrect");
    }
    if (new_password.empty()) return refused_own_account(rules.empty_new_password);
    if (new_password.size() > kMaxPasswordBytes) return refused_own_account(kPasswordTooLong);
    const auto hash = hash_password(new_password);  // before the lock, as in sign-in
    auto db = store::lock_db(shared);
    if (auto updated = store::set_password_hash(db, account.id, hash); !updated) {
        return database_failure(updated.error());
    }
    return {};
}

}  // namespace tbn::service
