/*
 * Creates, changes, deletes and lists user accounts and resets their passwords, with
 * `AccountRules` selecting the behaviour of the calling administration. A write hashes its
 * password first, then takes the database lock and keeps it through the checks and the write. An
 * account's privileges are reduced to a `Standing`; an update compares the one before with the one
 * after. `allow_touching` judges whether the caller may act on a standing, and
 * `keep_a_super_administrator` whether the server can afford to lose it.
 */
#include "service/users.h"

#include "auth/credential_limits.h"
#include "auth/passwords.h"
#include "service/locked_read.h"
#include "store/roles_table.h"

namespace tbn::service {
namespace {

constexpr std::string_view kNoUser = "User not found";
constexpr std::string_view kRoleNotFound = "Role not found";
constexpr std::string_view kLastOnUpdate =
    "Cannot disable or demote the last active Super Administrator";
constexpr std::string_view kLastOnDelete = "Cannot delete the last active Super Administrator";

// Gives back the bare unexpected value, which converts to whichever `Result` type the calling
// function returns.
std::unexpected<Error> refused(std::string_view message) {
    return fail(ErrorKind::Refused, std::string(message));
}

// Hashed before any lock: none for an empty password.
Result<std::optional<std::string>> checked_hash(const std::string& password) {
    // The cap is in bytes, not characters, and is tested first so that an overlong password never
    // reaches the hash.
    if (password.size() > kMaxPasswordBytes) return refused(kPasswordTooLong);
    // An empty password is no error here, because the callers read it differently: an update keeps
    // the stored hash, a creation refuses it.
    if (password.empty()) return std::optional<std::string>();
    return hash_password(password);
}

// What makes an account a Super Administrator, before or after a change.
struct Standing {
    // The three values are also filled by position, in the order active, admin role, superuser. As
    // all are bool, a changed order would still compile and silently swap their meaning.
    bool active = false;
    bool admin_role = false;  // the role named "admin"
    bool superuser = false;   // the flag, which passes every check
    // A disabled account holds neither privilege for these two tests, so disabling a Super
    // Administrator counts as a loss just as demoting one does.
    bool active_holder_of_flag() const { return active && superuser; }
    bool active_holder_of_role() const { return active && admin_role; }
};

// Only a superuser touches or makes a superuser's account, by its flag or by its role.
Result<> allow_touching(const store::AuthUser& caller, const Standing& account) {
    // Flag and role are tested separately because they can disagree: where the flag does not
    // follow the role, an account may have the role "admin" without the flag, or the flag with
    // another role. Either one is enough to require a superuser as caller.
    if (caller.is_superuser || (!account.superuser && !account.admin_role)) return {};
    return fail(ErrorKind::Forbidden, "Insufficient permissions");
}

// The account a change is about, under the held lock; not found without it, forbidden when
// the caller may not touch it.
struct Account {
    store::UserRow row;
    Standing before;
};
Result<Account> touchable_account(store::Db& db, const store::AuthUser& caller, std::int64_t id) {
    // The outer error is a failed query, the empty inner value a missing account. The inner one
    // must be tested before `(*row)->role_id` is read.
    auto row = store::find_user_row(db, id);
    if (!row) return database_failure(row.error());
    if (!*row) return fail(ErrorKind::NotFound, std::string(kNoUser));
    const auto admin_role = store::is_admin_role(db, (*row)->role_id);
    if (!admin_role) return database_failure(admin_role.error());
    const Standing before{(*row)->is_active, *admin_role, (*row)->is_superuser};
    if (auto allowed = allow_touching(caller, before); !allowed) {
        return std::unexpected(allowed.error());
    }
    return Account{**row, before};
}

// The server keeps an active Super Administrator: a change may not take the flag from its last
// active holder, nor, where the flag follows the role, the role "admin" from its last one.
// Under the held lock, so that two changes never both pass.
Result<> keep_a_super_administrator(store::Db& db, std::int64_t id, const Standing& before,
                                    const Standing& after, const AccountRules& rules,
                                    std::string_view refusal) {
    // Only a real loss is counted, so an account that was already inactive or had no flag passes
    // without a query. If account 1 is the only active holder and is being disabled, the others
    // number 0 and the change is refused; with account 2 active as well they number 1 and it
    // passes.
    if (before.active_holder_of_flag() && !after.active_holder_of_flag()) {
        auto others = store::count_other_active_superusers(db, id);
        if (!others) return database_failure(others.error());
        if (*others == 0) return refused(refusal);
    }
    // Checked in addition to the flag, since a stored account can have the role without the flag.
    // Such an account passes the first test, yet may still be the last active one with the role
    // "admin".
    if (rules.flag_follows_role && before.active_holder_of_role() &&
        !after.active_holder_of_role()) {
        auto others = store::count_other_active_admins(db, id);
        if (!others) return database_failure(others.error());
        if (*others == 0) return refused(refusal);
    }
    return {};
}

// The password an account of the app gets when none is sent; never logged.
Result<std::string> configured_default(const std::optional<std::string>& password) {
    // An empty configured default counts as none, so no account can receive an empty password this
    // way.
    if (!password || password->empty()) return refused("No default password is configured");
    return *password;
}

Result<std::int64_t> role_of_new_account(store::Db& db, std::optional<std::int64_t> role_id) {
    if (!role_id) {
        // The least-privileged built-in role.
        auto viewer = store::role_id_by_name(db, "viewer");
        if (!viewer) return refused(kRoleNotFound);
        return *viewer;
    }
    // The role is looked up before use so that an unknown id gives a readable refusal instead of a
    // database error from the write.
    const auto exists = store::role_exists(db, *role_id);
    if (!exists) return database_failure(exists.error());
    if (!*exists) return refused(kRoleNotFound);
    return *role_id;
}

}  // namespace

Result<std::vector<store::AuthUser>> list_accounts(store::SharedDb& shared) {
    return read_locked(shared, [](store::Db& db) { return store::list_users(db); });
}

Result<std::vector<store::AppUserListing>> list_app_accounts(store::SharedDb& shared) {
    return read_locked(shared, [](store::Db& db) { return store::list_app_users(db); });
}

Result<std::int64_t> create_account(store::SharedDb& shared, const store::AuthUser& caller,
                                    const NewAccount& account, const AccountRules& rules) {
    if (account.username.size() > kMaxUsernameBytes) return refused(kUsernameTooLong);
    // Only an absent password falls back to the default. One sent as an empty string stays empty
    // and is refused further down, not replaced.
    const auto password = account.password ? Result<std::string>(*account.password)
                                           : configured_default(account.default_password);
    if (!password) return std::unexpected(password.error());
    const auto hash = checked_hash(*password);
    if (!hash) return std::unexpected(hash.error());

    // Taken after the hashing and held to the insert, so two requests for the same name cannot
    // both find it free.
    auto db = store::lock_db(shared);
    const auto taken = store::username_taken(db, account.username);
    if (!taken) return database_failure(taken.error());
    if (*taken) return refused("Username already exists");
    const auto role_id = role_of_new_account(db, account.role_id);
    if (!role_id) return std::unexpected(role_id.error());
    // Comes after the name and role checks, so a taken name with an empty password is answered
    // "Username already exists". It also guarantees that `**hash` below has a value.
    if (!*hash) return refused("Password cannot be empty");
    const auto admin_role_read = store::is_admin_role(db, *role_id);
    if (!admin_role_read) return database_failure(admin_role_read.error());
    const bool admin_role = *admin_role_read;
    // With the flag following the role, the role "admin" gives true even if `is_superuser` was
    // sent as false, and the role "viewer" gives false even if it was sent as true. Otherwise the
    // sent value stands whatever the role is.
    const bool superuser = rules.flag_follows_role ? admin_role : account.is_superuser;
    // The standing the account would get is judged, which stops a caller who is no superuser from
    // creating one. `allow_touching` does not read the active value, so the constant true has no
    // influence.
    if (auto allowed = allow_touching(caller, {true, admin_role, superuser}); !allowed) {
        return std::unexpected(allowed.error());
    }
    auto inserted = store::insert_user(db, {.username = account.username,
                                            .display_name = account.display_name,
                                            .password_hash = **hash,
                                            .role_id = *role_id,
                                            .is_active = account.is_active,
                                            .is_superuser = superuser});
    if (!inserted) return database_failure(inserted.error());
    return *inserted;
}

Result<store::AuthUser> load_account(store::SharedDb& shared, std::int64_t id) {
    auto db = store::lock_db(shared);
    auto user = store::load_auth_user(db, id);
    if (!user) return lookup_failure(user.error(), std::string(kNoUser));
    return *std::move(user);
}

Result<store::AuthUser> load_created_account(store::SharedDb& shared, std::int64_t id) {
    auto user = load_account(shared, id);
    // Whatever the reason of the failed read, it is replaced: the caller was just told the id, so
    // "User not found" would mislead.
    if (!user) return fail(ErrorKind::Failure, "Failed to create user");
    return user;
}

Result<> update_account(store::SharedDb& shared, const store::AuthUser& caller, std::int64_t id,
                        const AccountChanges& changes, const AccountRules& rules) {
    const auto hash = checked_hash(changes.password);
    if (!hash) return std::unexpected(hash.error());

    auto db = store::lock_db(shared);
    // The first of two permission checks: this one judges the account as it is stored, the one
    // below as it would become.
    const auto account = touchable_account(db, caller, id);
    if (!account) return std::unexpected(account.error());
    const Standing& before = account->before;
    if (changes.role_id) {
        const auto exists = store::role_exists(db, *changes.role_id);
        if (!exists) return database_failure(exists.error());
        if (!*exists) return refused(kRoleNotFound);
    }
    // Without a new role the stored one is looked up, so the standing after the change is complete
    // even when only the name is sent.
    const auto admin_role =
        store::is_admin_role(db, changes.role_id.value_or(account->row.role_id));
    if (!admin_role) return database_failure(admin_role.error());
    // Fields not sent keep their earlier value. If an active administrator gets the role "viewer"
    // and the flag follows the role, `admin_role` and then `superuser` become false while `active`
    // stays true, and the check for the last Super Administrator sees both losses.
    Standing after{.active = changes.is_active.value_or(before.active),
                   .admin_role = *admin_role,
                   .superuser = changes.is_superuser.value_or(before.superuser)};
    if (rules.flag_follows_role) after.superuser = after.admin_role;
    // Without this second check a caller who is no superuser could raise an ordinary account,
    // which passed the first one, to a Super Administrator.
    if (auto allowed = allow_touching(caller, after); !allowed) {
        return std::unexpected(allowed.error());
    }
    if (auto kept = keep_a_super_administrator(db, id, before, after, rules, kLastOnUpdate);
        !kept) {
        return kept;
    }
    // Where the flag follows the role it is written on each update, even one that sends no role,
    // which brings a flag that had drifted back in line. Elsewhere an unsent flag is passed as
    // none and stays as stored.
    const bool writes_flag = rules.flag_follows_role || changes.is_superuser.has_value();
    auto changed = store::update_user(
        db, id,
        {.display_name = changes.display_name,
         .password_hash = *hash,
         .role_id = changes.role_id,
         .is_active = changes.is_active,
         .is_superuser = writes_flag ? std::optional<bool>(after.superuser) : std::nullopt});
    if (!changed) return database_failure(changed.error());
    return {};
}

Result<> delete_account(store::SharedDb& shared, const store::AuthUser& caller, std::int64_t id,
                        const AccountRules& rules) {
    auto db = store::lock_db(shared);
    const auto account = touchable_account(db, caller, id);
    if (!account) return std::unexpected(account.error());
    if (rules.keeps_builtin_admin && account->row.username == "admin") {
        return refused("Built-in administrator cannot be deleted");
    }
    // The empty standing has all three values false, so a deletion is judged as losing whatever
    // the account held.
    if (auto kept = keep_a_super_administrator(db, id, account->before, {}, rules, kLastOnDelete);
        !kept) {
        return kept;
    }
    // The count and both ways of deleting are passed as callbacks, and `rules.report_grants` tells
    // which course applies. They capture `db` by reference, and the guard outlives the call, so
    // they work under the lock taken above.
    return delete_referenced(
        rules.report_grants, [&] { return store::count_user_report_grants(db, id); },
        "This user still has {} report grants. Remove them first.",
        [&] { return store::delete_user(db, id); },
        [&] { return store::delete_user_with_grants(db, id); });
}

Result<> reset_to_default_password(store::SharedDb& shared, const store::AuthUser& caller,
                                   std::int64_t id,
                                   const std::optional<std::string>& default_password) {
    {
        // The inner block limits this lock to the permission check, so that the hashing below does
        // not keep other requests from the database.
        auto db = store::lock_db(shared);
        if (auto account = touchable_account(db, caller, id); !account) {
            return std::unexpected(account.error());
        }
    }
    // Read after the account check, so a missing account is answered as not found even when no
    // default is configured.
    const auto password = configured_default(default_password);
    if (!password) return std::unexpected(password.error());
    const auto hash = hash_password(*password);
    auto db = store::lock_db(shared);
    auto changed = store::set_password_hash(db, id, hash);
    if (!changed) return database_failure(changed.error());
    // The account may have been deleted while the lock was free for hashing; a write that changes
    // nothing is therefore answered as not found.
    if (!*changed) return fail(ErrorKind::NotFound, std::string(kNoUser));
    return {};
}

}  // namespace tbn::service
