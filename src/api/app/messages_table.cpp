/*
 * Stores messages and decides in SQL who sees, counts, marks and deletes them. A row with a NULL
 * target is for everyone and has a single read flag that all its readers share. A broadcast
 * instead writes one row per recipient through `insert_message`, so each has a flag of their own.
 * Marking and deleting test the permission in the WHERE clause, so a count of 0 means either no
 * such message or no right to it.
 */
#include "api/app/messages_table.h"

#include <vector>

#include "api/record_statements.h"
#include "store/rows.h"

namespace tbn::api {
namespace {

constexpr std::string_view kInsert =
    "INSERT INTO messages(title,content,msg_type,target_user,sender) VALUES (?1,?2,?3,?4,?5)";

Json nullable_text(const Statement& row, int column) {
    const auto text = row.optional_text(column);
    return text ? Json(*text) : Json(nullptr);
}

Result<Json> message_item(const Statement& row, const std::string& username) {
    if (auto types = expect_column_types(row, {SQLITE_INTEGER, SQLITE_TEXT}); !types) {
        return std::unexpected(types.error());
    }
    // Target and sender may be NULL and are read as optionals; a message without a sender is
    // nobody's sent message.
    const auto sender = row.optional_text(6);
    return Json{{"id", row.int64(0)},
                {"title", row.text(1)},
                {"content", row.text(2)},
                {"msg_type", row.text(3)},
                {"is_read", row.int64(4) != 0 ? 1 : 0},
                {"target_user", nullable_text(row, 5)},
                {"sender", nullable_text(row, 6)},
                {"sent", !username.empty() && sender && *sender == username},
                {"created_at", row.text(7)}};
}

}  // namespace

Result<Json> query_message_list(Db& db, const std::string& username) {
    // An empty `username` makes the first test true for each row, so the filter falls away. Unread
    // rows come first because 0 sorts before 1.
    auto statement = prepare_bound(
        db,
        "SELECT id,title,content,msg_type,is_read,target_user,sender,created_at FROM messages "
        "WHERE (?1 = '' OR target_user = ?1 OR target_user IS NULL OR sender = ?1) "
        "ORDER BY is_read ASC, created_at DESC",
        {username});
    if (!statement) return std::unexpected(statement.error());
    return rows_to_json_array(*statement,
                              [&](const Statement& row) { return message_item(row, username); });
}

Result<std::int64_t> count_unread_for(Db& db, const std::string& username) {
    // Narrower than the list: a message the user sent to someone else is listed for them but not
    // counted.
    return query_single_int(db,
                            "SELECT COUNT(*) FROM messages WHERE is_read = 0 AND "
                            "(target_user = ?1 OR target_user IS NULL)",
                            {username});
}

// `target_user` is a plain string, so a row written here does not get the NULL target that means
// everyone.
Result<> insert_message(Db& db, const MessageDraft& draft, const std::string& target_user) {
    auto inserted =
        db.execute(kInsert, {draft.title, draft.content, draft.msg_type, target_user, draft.sender});
    if (!inserted) return std::unexpected(inserted.error());
    return {};
}

Result<> broadcast_message(Db& db, const MessageDraft& draft) {
    auto statement =
        prepare_bound(db, "SELECT username FROM users WHERE username != ?1", {draft.sender});
    if (!statement) return std::unexpected(statement.error());
    std::vector<std::string> names;
    // The names are read to the end before the transaction begins, so no insert runs while the
    // select is still stepping.
    while (true) {
        auto row = statement->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        names.push_back(statement->text(0));
    }
    Transaction transaction(db);
    if (auto begun = transaction.begun(); !begun) return begun;
    for (const auto& name : names) {
        // Returning here skips the commit, so the rows already inserted are not kept.
        if (auto inserted = insert_message(db, draft, name); !inserted) return inserted;
    }
    return transaction.commit();
}

Result<std::int64_t> mark_read_by(Db& db, std::int64_t id, const std::string& reader,
                                  bool superuser) {
    // A message that is already read still matches, so marking it again gives 1, not 0.
    return db.execute(
        "UPDATE messages SET is_read=1 WHERE id=?1 AND "
        "(?3 = 1 OR target_user = ?2 OR target_user IS NULL)",
        {id, reader, std::int64_t{superuser ? 1 : 0}});
}

Result<std::int64_t> delete_message_by(Db& db, std::int64_t id, const std::string& caller,
                                       bool superuser) {
    // A NULL target equals no name in SQL, so unlike marking read, a message to everyone can be
    // deleted only by its sender or a superuser.
    return db.execute(
        "DELETE FROM messages WHERE id=?1 AND (?3 = 1 OR target_user = ?2 OR sender = ?2)",
        {id, caller, std::int64_t{superuser ? 1 : 0}});
}

}  // namespace tbn::api
