// The handlers of "/api/aliases": the marker-alias store listed, changed and expanded, and the
// live preview of one marker. Stateless; the store keeps its own lock.
#pragma once

#include "api/handler.h"

namespace tbn::api {

SignedInHandlerFn list_aliases;
// The three changes need `template:manage`; a failed or refused store write answers 500.
SignedInHandlerFn create_alias;
SignedInHandlerFn update_alias;
SignedInHandlerFn delete_alias;
SignedInHandlerFn expand_aliases;
SignedInHandlerFn preview_alias;

}  // namespace tbn::api
