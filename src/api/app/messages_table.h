// The statements of the `messages` table. Stateless; every function needs the
// configuration-database lock held by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "api/responses.h"
#include "store/db.h"

namespace tbn::api {

struct MessageDraft {
    std::string title;
    std::string content;
    std::string msg_type;
    std::string sender;
};

// What `username` sees (addressed to them, to nobody, or sent by them), unread first, newest
// first, as the app's message objects.
Result<Json> query_message_list(Db& db, const std::string& username);
// Unread messages addressed to `username` or to nobody.
Result<std::int64_t> count_unread_for(Db& db, const std::string& username);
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

}  // namespace tbn::api
