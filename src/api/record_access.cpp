/*
 * Turns the services' results into the answers of the record routes. A row goes through
 * stored_row_json whether it was listed, read or just created, so a client meets one form of it;
 * an error of a single-record action goes through service_failure.
 */
#include "api/record_access.h"

#include "api/json_array.h"
#include "api/record_json.h"
#include "api/service_errors.h"

namespace tbn::api {

ApiResult list_visible_records(AppState& state, const store::AuthUser& user,
                               store::OwnedRecord kind) {
    return data_array_reply(service::visible_records(*state.db, user, kind), stored_row_json);
}

ApiResult record_reply(Result<store::StoredRow> row) {
    if (!row) return service_failure(std::move(row.error()));
    return data_reply(stored_row_json(*row));
}

ApiResult created_reply(Result<service::StoredRecord> created) {
    if (!created) return service_failure(std::move(created.error()));
    return data_reply(stored_row_json(created->row));
}

ApiResult deleted_reply(Result<> deleted) {
    if (!deleted) return service_failure(std::move(deleted.error()));
    return message_reply("Deleted successfully");
}

}  // namespace tbn::api
