/*
 * Manages data-source records for a user and runs connection tests and table listings against
 * them. Each call on a stored record checks the user's right to it under the database lock before
 * it reads or changes anything. Tests and listings copy the settings out, release the lock and
 * only then talk to the external database, on a watched thread with a time limit. Settings are
 * checked against the configuration database's own file when stored and again when used.
 */
#include "service/data_sources.h"

#include <fmt/format.h>

#include <utility>

#include "auth/stored_connection.h"
#include "service/connection_settings.h"
#include "service/locked_read.h"
#include "service/query_deadline.h"
#include "service/source_update.h"
#include "store/record_lists.h"
#include "util/check.h"

namespace tbn::service {
namespace {

constexpr std::string_view kNoSource = "Data source not found";
constexpr auto kSourceRecord = store::OwnedRecord::DataSource;

Result<> check_source(store::Db& db, const store::AuthUser& user, std::int64_t id, RecordAct act) {
    return check_record(db, user, kSourceRecord, id, act, kNoSource);
}

// The columns in the one order every update writes them, the sealed password last.
store::UpdateStatement source_assignments(const SourceChanges& changes,
                                          const std::optional<std::string>& sealed_password) {
    store::UpdateStatement update;
    // Pointers to the optionals, so that the table lists every column without copying values; a
    // column left unset is skipped and keeps its stored value.
    const std::pair<std::string_view, const std::optional<SqlArg>*> columns[] = {
        {"name", &changes.name},           {"db_type", &changes.db_type},
        {"host", &changes.host},           {"port", &changes.port},
        {"user", &changes.user},           {"database", &changes.database},
        {"file_path", &changes.file_path}, {"description", &changes.description}};
    for (const auto& [column, value] : columns) {
        if (*value) update.assign(column, **value);
    }
    // Kept out of the table because the change holds the plain text, and only its sealed form may
    // be written.
    if (sealed_password) update.assign("password", *sealed_password);
    return update;
}

// Inside the open transaction, so that a refusal changes nothing.
Result<> refuse_changed_config_db(store::Transaction& transaction, std::int64_t id,
                                  const std::filesystem::path& config_db) {
    TBN_DCHECK(transaction.is_open());
    // Reads the row as the update left it, since a change may name only some columns: a new
    // `file_path` alone must be judged together with the stored `db_type`.
    auto settings = load_connection_settings(transaction.db(), id);
    if (!settings) return {};
    return refuse_config_db_source(*settings, config_db);
}

// The stored settings of a record the user may act on so; not found otherwise.
Result<ConnectionSettings> stored_settings(store::SharedDb& shared, const store::AuthUser& user,
                                           std::int64_t id, RecordAct act) {
    // The lock ends with this function, so a slow external server cannot hold up other users of
    // the configuration database.
    auto db = store::lock_db(shared);
    if (auto allowed = check_source(db, user, id, act); !allowed) {
        return std::unexpected(allowed.error());
    }
    auto settings = load_connection_settings(db, id);
    if (!settings) return lookup_failure(settings.error(), std::string(kNoSource));
    return *std::move(settings);
}

// Long enough for a connector's connect time-out and a long list of tables; past it the
// request answers while the work runs out its own time-out.
constexpr std::int64_t kSourceCheckWaitSeconds = 60;

// Runs `work` on the watched thread and waits for its answer. After a time-out the work is still
// running, so it must own what it uses: the callers move their source into the closure, and a
// reference to a local of theirs would dangle.
template <typename T>
Result<T> checked_on_own_thread(const SourceCheck& check, std::function<Result<T>()> work) {
    // The stop handle is ignored, so a check under way is not interrupted and ends by itself.
    return run_watched_for<T>(running_source_checks(),
                              {.caller = check.caller,
                               .timeout_seconds = kSourceCheckWaitSeconds,
                               .client_left = check.client_left,
                               .what = "data source check"},
                              [work = std::move(work)](QueryStop*) { return work(); });
}

}  // namespace

Result<std::vector<store::AppDataSourceItem>> app_data_sources(store::SharedDb& shared) {
    return read_locked(shared, [](store::Db& db) { return store::list_app_data_sources(db); });
}

Result<store::StoredRow> read_data_source(store::SharedDb& shared, const store::AuthUser& user,
                                          std::int64_t id) {
    return read_usable_record(shared, user, kSourceRecord, id, kNoSource);
}

Result<StoredRecord> create_data_source(store::SharedDb& shared, const store::AuthUser& user,
                                        const NewSource& source, NewOwner owner) {
    // Checked before sealing and locking, so refused settings cost neither and leave no row
    // behind.
    if (auto refused = refuse_config_db_source(source.settings, shared.file); !refused) {
        return std::unexpected(refused.error());
    }
    auto password = seal_password(source.settings.password);
    if (!password) return std::unexpected(password.error());
    const store::NewDataSource stored{.name = source.name,
                                      .connection = stored_form(source.settings, *password),
                                      .description = source.description,
                                      .owner_id = new_owner_id(user, owner)};
    auto db = store::lock_db(shared);
    auto id = store::insert_data_source(db, stored);
    if (!id) return database_failure(id.error());
    // Read back under the same lock, so the answer shows the record before anyone else can change
    // it.
    return read_created_record(db, kSourceRecord, *id);
}

Result<store::StoredRow> update_data_source(store::SharedDb& shared, const store::AuthUser& user,
                                            std::int64_t id, const SourceChanges& changes) {
    std::optional<std::string> sealed;
    // An empty password counts as unchanged, so a form that sends the field blank keeps the stored
    // one.
    if (changes.password && !changes.password->empty()) {
        auto token = seal_password(*changes.password);
        if (!token) return std::unexpected(token.error());
        sealed = *std::move(token);
    }
    auto update = source_assignments(changes, sealed);

    auto db = store::lock_db(shared);
    if (auto allowed = check_source(db, user, id, RecordAct::Change); !allowed) {
        return std::unexpected(allowed.error());
    }
    // Without a column to set there is no transaction, yet the right to change was still checked
    // and the record is returned.
    if (!update.empty()) {
        store::Transaction transaction(db);
        if (auto begun = transaction.begun(); !begun) return database_failure(begun.error());
        if (auto changed =
                update_source_settings(transaction, id, std::move(update), sealed.has_value());
            !changed) {
            return std::unexpected(changed.error());
        }
        // Must stand between the update and the commit: earlier it would see the old row, later
        // the refused target would already be stored. Returning here leaves the transaction
        // uncommitted.
        if (auto allowed = refuse_changed_config_db(transaction, id, shared.file); !allowed) {
            return std::unexpected(allowed.error());
        }
        if (auto committed = transaction.commit(); !committed) {
            return database_failure(committed.error());
        }
    }
    return read_record_back(db, kSourceRecord, id);
}

Result<> delete_data_source(store::SharedDb& shared, const store::AuthUser& user, std::int64_t id) {
    auto db = store::lock_db(shared);
    if (auto allowed = check_source(db, user, id, RecordAct::Change); !allowed) {
        return std::unexpected(allowed.error());
    }
    // Counted under the lock that also covers the delete, so no dataset can be attached through
    // this database handle in between.
    auto datasets = store::count_data_source_datasets(db, id);
    if (!datasets) return database_failure(datasets.error());
    if (*datasets > 0) {
        return fail(
            ErrorKind::Refused,
            fmt::format("This data source has {} datasets and cannot be deleted", *datasets));
    }
    if (auto deleted = store::delete_data_source(db, id); !deleted) {
        return database_failure(deleted.error());
    }
    return {};
}

Result<bool> test_source_settings(const ConnectionSettings& settings,
                                  const std::filesystem::path& config_db,
                                  const SourceCheck& check) {
    // Done on the calling thread, so an unsupported or refused target is answered without starting
    // a check.
    auto source = reachable_source(settings, config_db, KindWording::NamesKind);
    if (!source) return std::unexpected(source.error());
    return checked_on_own_thread<bool>(
        check, [source = *std::move(source)]() -> Result<bool> { return test_connection(source); });
}

Result<bool> test_stored_source(store::SharedDb& shared, const store::AuthUser& user,
                                std::int64_t id, std::stop_token client_left) {
    // Testing asks for the right to change the record, while listing its tables below needs only
    // the right to use it.
    auto settings = stored_settings(shared, user, id, RecordAct::Change);
    if (!settings) return std::unexpected(settings.error());
    return test_source_settings(*settings, shared.file, {user.id, std::move(client_left)});
}

// The outer result fails when the record, the target or the watched run is refused or times out;
// the inner one is the connector's own answer, so a caller can tell a failed listing from a
// refused request.
Result<Result<std::vector<std::string>>> stored_source_tables(store::SharedDb& shared,
                                                              const store::AuthUser& user,
                                                              std::int64_t id,
                                                              std::stop_token client_left) {
    auto settings = stored_settings(shared, user, id, RecordAct::Use);
    if (!settings) return std::unexpected(settings.error());
    auto source = reachable_source(*settings, shared.file);
    if (!source) return std::unexpected(source.error());
    using Tables = Result<std::vector<std::string>>;
    return checked_on_own_thread<Tables>(
        {user.id, std::move(client_left)},
        [source = *std::move(source)]() -> Result<Tables> { return list_tables(source); });
}

}  // namespace tbn::service
