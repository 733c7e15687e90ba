// The path's id of an owned-record route and the signed-in user acting on it, the list of the
// records a user sees, and the answers of the record routes. Who may act on a record is the
// services' rule (service/record_use.h). Stateless.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "api/handler.h"
#include "auth/users.h"
#include "http/request.h"
#include "service/record_use.h"
#include "service/service_error.h"
#include "store/db.h"
#include "store/record_owners.h"

namespace tbn::api {

using service::may_change_record;
using service::may_use_record;

// The path parameter `name` as a signed 64-bit integer; anything else answers 404.
std::expected<std::int64_t, ApiError> path_id(const http::Request& request,
                                              std::string_view name = "ds_id");
struct RecordRequest {
    std::int64_t id = 0;
    AuthUser user;
};
// Transitional, for handlers that sign their caller in themselves: the path's id, then the
// signed-in user of a browser route holding `permission` unless it is empty (401, then 403).
std::expected<RecordRequest, ApiError> record_request(AppState& state, const http::Request& request,
                                                      std::string_view permission = "");

// The list answer of the records the signed-in user sees (`service::visible_records`). Any
// database failure is the 500 answer.
ApiResult list_visible_records(AppState& state, const AuthUser& user, store::OwnedRecord kind);
// Transitional, for handlers that sign their caller in themselves: the same for the request's
// signed-in user.
ApiResult list_visible_records(AppState& state, const http::Request& request,
                               store::OwnedRecord kind);

// The record as `data`, or the service's error as the route answers it.
ApiResult record_reply(service::ServiceResult<StoredRow> row);
// "Deleted successfully" as `message`, or the service's error.
ApiResult deleted_reply(service::ServiceResult<> deleted);

}  // namespace tbn::api
