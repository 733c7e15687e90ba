// The administration of user accounts for the browser's and the app's routes alike: name and
// role checks, who may touch a superuser's account, the last active Super Administrator, and the
// report grants a delete meets. Each operation takes the configuration-database lock itself and
// hashes passwords before taking it. Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service/references.h"
#include "store/db.h"
#include "store/users.h"
#include "store/users_table.h"
#include "util/error.h"

namespace tbn::service {

// Where the two administrations differ.
struct AccountRules {
    // The browser's: the role named "admin" makes a Super Administrator and every write sets the
    // flag from the role. The app's: the flag is written as sent and kept when none is sent.
    bool flag_follows_role = false;
    // The browser's: the account named "admin" is never deleted.
    bool keeps_builtin_admin = false;
    Referencing report_grants = Referencing::DeletedWith;
};
inline constexpr AccountRules kBrowserAccounts{.flag_follows_role = true,
                                               .keeps_builtin_admin = true,
                                               .report_grants = Referencing::BlocksDelete};
inline constexpr AccountRules kAppAccounts{.flag_follows_role = false,
                                           .keeps_builtin_admin = false,
                                           .report_grants = Referencing::DeletedWith};

struct NewAccount {
    std::string username = {};
    std::string display_name = {};
    std::optional<std::string> password = {};          // plain; empty is refused; none: the default
    std::optional<std::string> default_password = {};  // the configured one, for the app
    std::optional<std::int64_t> role_id = {};          // none: the least-privileged built-in role
    bool is_active = true;
    bool is_superuser = false;  // read only where the flag does not follow the role
};

// Each field that is set is written.
struct AccountChanges {
    std::optional<std::string> display_name = {};
    std::string password = {};  // plain; empty keeps the stored one
    std::optional<std::int64_t> role_id = {};
    std::optional<bool> is_active = {};
    std::optional<bool> is_superuser = {};  // read only where the flag does not follow the role
};

// The browser's list and the app's list, each as its store query reads it.
Result<std::vector<store::AuthUser>> list_accounts(store::SharedDb& shared);
Result<std::vector<store::AppUserListing>> list_app_accounts(store::SharedDb& shared);

// The new account's id. Refused: a name or password past its cap, no password and no default,
// a taken name, no such role, an empty password; forbidden: a caller who is no superuser making
// a superuser.
Result<std::int64_t> create_account(store::SharedDb& shared, const store::AuthUser& caller,
                                    const NewAccount& account, const AccountRules& rules);
// The account as it reads now: not found, "User not found", when it cannot be read.
Result<store::AuthUser> load_account(store::SharedDb& shared, std::int64_t id);
// The same for an account just created, whose absence is the server's failure.
Result<store::AuthUser> load_created_account(store::SharedDb& shared, std::int64_t id);

// Not found without the account; forbidden when a caller who is no superuser touches a
// superuser's account or makes one; refused for a password past its cap, no such role, or a
// change that takes the last active Super Administrator away.
Result<> update_account(store::SharedDb& shared, const store::AuthUser& caller, std::int64_t id,
                        const AccountChanges& changes, const AccountRules& rules);
// As the update, and refused for the built-in administrator or while report grants block it.
Result<> delete_account(store::SharedDb& shared, const store::AuthUser& caller, std::int64_t id,
                        const AccountRules& rules);

// Gives the account the configured default password; not found without the account, refused
// without a default.
Result<> reset_to_default_password(store::SharedDb& shared, const store::AuthUser& caller,
                                   std::int64_t id,
                                   const std::optional<std::string>& default_password);

}  // namespace tbn::service
