// Messages between users: the caller's list, the unread count, sending and marking read.
// Handlers run on any worker; the service takes the database lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn list_messages;
SignedInHandlerFn count_unread_messages;
SignedInHandlerFn send_message;
SignedInHandlerFn mark_message_read;

}  // namespace tbn::api
