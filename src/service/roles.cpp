/*
 * Lists, loads, creates, changes and deletes roles on top of the store. Creation and update end by
 * reading the role back, so the caller gets the row as stored. Checks and the write that depends
 * on them share one hold of the lock, and the rules passed in decide whether a name is trimmed and
 * what becomes of report grants on deletion.
 */
#include "service/roles.h"

#include "service/locked_read.h"
#include "util/unicode_text.h"

namespace tbn::service {
namespace {

constexpr std::string_view kNoRole = "Role not found";

std::unexpected<Error> not_found() {
    return fail(ErrorKind::NotFound, std::string(kNoRole));
}

Result<store::RoleRecord> stored_role(store::Db& db, std::int64_t id) {
    auto role = store::load_role(db, id);
    if (!role) return database_failure(role.error());
    return *std::move(role);
}

}  // namespace

Result<std::vector<store::RoleRecord>> list_roles(store::SharedDb& shared) {
    return read_locked(shared, [](store::Db& db) { return store::list_roles(db); });
}

Result<std::vector<store::AppRoleListing>> list_app_roles(store::SharedDb& shared) {
    return read_locked(shared, [](store::Db& db) { return store::list_app_roles(db); });
}

Result<store::AppRoleDetail> load_app_role(store::SharedDb& shared, std::int64_t id) {
    auto db = store::lock_db(shared);
    auto role = store::load_app_role_detail(db, id);
    // A failed query and a missing role get the same answer here. The result wraps an optional
    // value, hence the two tests and the double dereference.
    if (!role || !*role) return not_found();
    return **std::move(role);
}

Result<store::RoleRecord> create_role(store::SharedDb& shared, NewRole role,
                                      const RoleRules& rules) {
    // Trimming comes before the test for a taken name, so " Clerk " is both compared and stored as
    // "Clerk". A name that trimming leaves empty is refused before the lock is taken.
    if (rules.trims_name) {
        role.name = std::string(trim_text(role.name));
        if (role.name.empty()) return fail(ErrorKind::Refused, "Role name cannot be empty");
    }
    auto db = store::lock_db(shared);
    const auto taken = store::role_name_taken(db, role.name);
    if (!taken) return database_failure(taken.error());
    if (*taken) {
        return fail(ErrorKind::Refused, "Role name already exists");
    }
    auto id = store::insert_role(db, role);
    if (!id) return database_failure(id.error());
    return stored_role(db, *id);
}

Result<store::RoleRecord> update_role(store::SharedDb& shared, std::int64_t id,
                                      const RoleChanges& changes) {
    auto db = store::lock_db(shared);
    const auto exists = store::role_exists(db, id);
    if (!exists) return database_failure(exists.error());
    if (!*exists) return not_found();
    if (auto changed = store::update_role(db, id, changes); !changed) {
        return database_failure(changed.error());
    }
    return stored_role(db, id);
}

Result<> delete_role(store::SharedDb& shared, std::int64_t id, const RoleRules& rules) {
    auto db = store::lock_db(shared);
    const auto flag = store::role_system_flag(db, id);
    if (!flag) return database_failure(flag.error());
    const auto& system = *flag;
    // The outer result tells whether the query worked; the inner value is absent when no role has
    // the id. The flag can be read only after both tests.
    if (!system) return not_found();
    if (*system != 0) {
        return fail(ErrorKind::Refused, "Built-in system role cannot be deleted");
    }
    // Users block the deletion whatever the rules say; 3 of them give "This role still has 3
    // users. Reassign them first."
    if (auto free = refuse_while_referenced(store::count_role_users(db, id),
                                            "This role still has {} users. Reassign them first.");
        !free) {
        return free;
    }
    // With `BlocksDelete` the grants are counted and a single one refuses the deletion. With
    // `DeletedWith` the count is not run, and the grants go together with the role.
    return delete_referenced(
        rules.report_grants, [&] { return store::count_role_report_grants(db, id); },
        "This role still has {} report grants. Remove them first.",
        [&] { return store::delete_role(db, id); },
        [&] { return store::delete_role_with_grants(db, id); });
}

}  // namespace tbn::service
