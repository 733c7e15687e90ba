// The list of the records a user sees and the answers of the record routes. Who may act on a
// record is the services' rule (service/record_use.h). Stateless.
#pragma once

#include "api/handler.h"
#include "auth/users.h"
#include "service/record_use.h"
#include "store/db.h"
#include "store/record_owners.h"
#include "util/error.h"

namespace tbn::api {

using service::may_change_record;
using service::may_use_record;

// The list answer of the records the signed-in user sees (`service::visible_records`). Any
// database failure is the 500 answer.
ApiResult list_visible_records(AppState& state, const store::AuthUser& user,
                               store::OwnedRecord kind);

// The record as `data`, or the service's error as the route answers it.
ApiResult record_reply(Result<store::StoredRow> row);
// The created record's row as `data`, or the service's error.
ApiResult created_reply(Result<service::StoredRecord> created);
// "Deleted successfully" as `message`, or the service's error.
ApiResult deleted_reply(Result<> deleted);

}  // namespace tbn::api
