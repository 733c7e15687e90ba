// The `messages` table: what a user sees, the unread count, sending, marking read and deleting.
// Stateless; every function needs the configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"

namespace tbn::store {

struct MessageRecord {
    std::int64_t id = 0;
    std::string title, content, msg_type;
    bool is_read = false;
    std::optional<std::string> target_user, sender;  // none when stored NULL
    std::string created_at;
};

// What `username` sees (addressed to them, to nobody, or sent by them; every message for an
// empty name), unread first, newest first. A row whose id or title is not of its kind fails.
Result<std::vector<MessageRecord>> list_messages_for(Db& db, const std::string& username);
// Unread messages addressed to `username` or to nobody.
Result<std::int64_t> count_unread_for(Db& db, const std::string& username);

struct MessageDraft {
    std::string title;
    std::string content;
    std::string msg_type;
    std::string sender;
};
// One row addressed to `target_user`.
Result<> insert_message(Db& db, const MessageDraft& draft, const std::string& target_user);
// One row for every user but the sender, all or none.
Result<> broadcast_message(Db& db, const MessageDraft& draft);
// Marks read a message addressed to `reader` or to nobody (any message for a superuser);
// gives the number of rows that matched.
Result<std::int64_t> mark_read_by(Db& db, std::int64_t id, const std::string& reader,
                                  bool superuser);
// Deletes a message addressed to `caller` or sent by them (any message for a superuser); gives
// the number of rows deleted.
Result<std::int64_t> delete_message_by(Db& db, std::int64_t id, const std::string& caller,
                                       bool superuser);

}  // namespace tbn::store
