/*
 * Puts the store's message functions behind the service's error kinds: a call locks the shared
 * database, makes one store call and turns its failure into a database failure. The two reads go
 * through `read_locked`; the writes hold the lock themselves until they return. Marking and
 * deleting pass the caller's name and superuser flag down and judge by the number of changed rows.
 */
#include "service/messages.h"

#include "service/locked_read.h"

namespace tbn::service {
namespace {

// One row changed, or the message is none the caller may touch.
Result<> one_message_changed(const Result<std::int64_t>& changed) {
    // The failure is tested first because the count exists only on success.
    if (!changed) return database_failure(changed.error());
    if (*changed == 0) return fail(ErrorKind::NotFound, "Message not found");
    return {};
}

}  // namespace

Result<std::vector<MessageRecord>> messages_for(store::SharedDb& shared,
                                                const std::string& username) {
    return read_locked(shared,
                       [&](store::Db& db) { return store::list_messages_for(db, username); });
}

Result<std::int64_t> unread_message_count(store::SharedDb& shared, const std::string& username) {
    return read_locked(shared,
                       [&](store::Db& db) { return store::count_unread_for(db, username); });
}

Result<> send_message(store::SharedDb& shared, const MessageDraft& draft,
                      const std::optional<std::string>& target_user) {
    // Refused before the lock is taken, so a bad draft never waits for the database. Only a title
    // of length zero counts as empty: " " passes.
    if (draft.title.empty()) return fail(ErrorKind::Refused, "Title cannot be empty");
    auto db = store::lock_db(shared);
    // The test for no target comes first, which keeps the dereferences valid. The match is exact:
    // "All" is taken as a user name.
    auto sent = !target_user || *target_user == "all"
                    ? store::broadcast_message(db, draft)
                    : store::insert_message(db, draft, *target_user);
    if (!sent) return database_failure(sent.error());
    return {};
}

Result<> mark_message_read(store::SharedDb& shared, std::int64_t id,
                           const store::AuthUser& reader) {
    auto db = store::lock_db(shared);
    return one_message_changed(store::mark_read_by(db, id, reader.username, reader.is_superuser));
}

Result<> delete_message(store::SharedDb& shared, std::int64_t id, const store::AuthUser& caller) {
    auto db = store::lock_db(shared);
    return one_message_changed(
        store::delete_message_by(db, id, caller.username, caller.is_superuser));
}

}  // namespace tbn::service
