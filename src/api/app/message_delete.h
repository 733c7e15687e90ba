// Deleting a message.
// Handlers run on any worker; the service takes the database lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn delete_message;

}  // namespace tbn::api
