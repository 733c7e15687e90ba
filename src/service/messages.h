// Messages between users: what a user sees, the unread count, sending to one user or to all, and
// marking read or deleting one the caller may touch. Thread-safe; each call takes the database
// lock itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"
#include "store/messages.h"
#include "store/users.h"
#include "util/error.h"

namespace tbn::service {

using store::MessageDraft;
using store::MessageRecord;

// What `username` sees, unread first, newest first; every message for an empty name.
Result<std::vector<MessageRecord>> messages_for(store::SharedDb& shared,
                                                const std::string& username);
// Unread messages addressed to `username` or to nobody.
Result<std::int64_t> unread_message_count(store::SharedDb& shared, const std::string& username);

// To `target_user`, or to every user but the sender for none or "all". Refused "Title cannot be
// empty".
Result<> send_message(store::SharedDb& shared, const MessageDraft& draft,
                      const std::optional<std::string>& target_user);

// A message the caller may not touch is NotFound "Message not found" like a missing one: the
// reader marks what is addressed to them or to nobody, deletes what is addressed to or sent by
// them; a superuser any message.
Result<> mark_message_read(store::SharedDb& shared, std::int64_t id, const store::AuthUser& reader);
Result<> delete_message(store::SharedDb& shared, std::int64_t id, const store::AuthUser& caller);

}  // namespace tbn::service
