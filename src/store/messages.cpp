/*
 * Bound statements over the `messages` table, where the WHERE clause itself decides whose rows a
 * call touches. Marking and deleting therefore report a refused caller and an unknown id alike, as
 * 0 rows and not as an error. A row with a NULL target belongs to everybody and has one read flag
 * for all of them, while a broadcast writes a row per user, so each recipient has a flag of their
 * own.
 */
#include "store/messages.h"

#include "store/rows.h"

namespace tbn::store {
namespace {

constexpr std::string_view kInsert =
    "INSERT INTO messages(title,content,msg_type,target_user,sender) VALUES (?1,?2,?3,?4,?5)";

}  // namespace

Result<std::vector<MessageRecord>> list_messages_for(Db& db, const std::string& username) {
    // A message the user sent to someone else is listed too, though `count_unread_for` passes it
    // over, so the list can hold more unread rows than that count.
    auto statement = prepare_bound(
        db,
        "SELECT id,title,content,msg_type,is_read,target_user,sender,created_at FROM messages "
        "WHERE (?1 = '' OR target_user = ?1 OR target_user IS NULL OR sender = ?1) "
        "ORDER BY is_read ASC, created_at DESC",
        {username});
    if (!statement) return std::unexpected(statement.error());
    return collect_typed_rows<MessageRecord>(
        *statement, {SQLITE_INTEGER, SQLITE_TEXT}, [](const Statement& row) {
            return MessageRecord{.id = row.int64(0),
                                 .title = row.text(1),
                                 .content = row.text(2),
                                 .msg_type = row.text(3),
                                 .is_read = row.int64(4) != 0,
                                 .target_user = row.optional_text(5),
                                 .sender = row.optional_text(6),
                                 .created_at = row.text(7)};
        });
}

Result<std::int64_t> count_unread_for(Db& db, const std::string& username) {
    return query_single_int(db,
                            "SELECT COUNT(*) FROM messages WHERE is_read = 0 AND "
                            "(target_user = ?1 OR target_user IS NULL)",
                            {username});
}

Result<> insert_message(Db& db, const MessageDraft& draft, const std::string& target_user) {
    return run_statement(db, kInsert,
                         {draft.title, draft.content, draft.msg_type, target_user, draft.sender});
}

Result<> broadcast_message(Db& db, const MessageDraft& draft) {
    auto statement =
        prepare_bound(db, "SELECT username FROM users WHERE username != ?1", {draft.sender});
    if (!statement) return std::unexpected(statement.error());
    // The names are all in memory before the first insert, so no read of `users` is still under
    // way while rows are written.
    const auto names =
        collect_rows<std::string>(*statement, [](const Statement& row) { return row.text(0); });
    if (!names) return std::unexpected(names.error());
    Transaction transaction(db);
    if (auto begun = transaction.begun(); !begun) return begun;
    for (const auto& name : *names) {
        // Leaving here skips the commit, so the rows already inserted are not kept.
        if (auto inserted = insert_message(db, draft, name); !inserted) return inserted;
    }
    return transaction.commit();
}

Result<std::int64_t> mark_read_by(Db& db, std::int64_t id, const std::string& reader,
                                  bool superuser) {
    return db.execute(
        "UPDATE messages SET is_read=1 WHERE id=?1 AND "
        "(?3 = 1 OR target_user = ?2 OR target_user IS NULL)",
        {id, reader, std::int64_t{superuser ? 1 : 0}});
}

Result<std::int64_t> delete_message_by(Db& db, std::int64_t id, const std::string& caller,
                                       bool superuser) {
    // A NULL target never equals ?2, so a message to nobody can be deleted by its sender or a
    // superuser, though any reader may mark it read.
    return db.execute(
        "DELETE FROM messages WHERE id=?1 AND (?3 = 1 OR target_user = ?2 OR sender = ?2)",
        {id, caller, std::int64_t{superuser ? 1 : 0}});
}

}  // namespace tbn::store
