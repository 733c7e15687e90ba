// Who may act on one stored data source or dataset by id: the path's id, the signed-in user with
// the permission a route needs, and the record check under the lock. Stateless.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "api/handler.h"
#include "auth/users.h"
#include "http/request.h"
#include "service/record_use.h"
#include "store/db.h"
#include "store/record_owners.h"

namespace tbn::api {

enum class OwnedTable { DataSources, Datasets };
// What a route does with the record: uses it (shared records too) or changes it.
enum class RecordAct { Use, Change };

using service::may_change_record;
using service::may_use_record;

// Succeeds when the row exists and the user may act on it so; otherwise 404 with `not_found`,
// so that ids of other users' records are not confirmed.
std::expected<void, ApiError> check_record_access(Db& db, const AuthUser& user, OwnedTable table,
                                                  std::int64_t id, std::string_view not_found,
                                                  RecordAct act = RecordAct::Use);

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
// Takes the lock and keeps it when the user may act on the record so; else 404 `not_found`.
std::expected<DbGuard, ApiError> lock_record(AppState& state, const RecordRequest& target,
                                             OwnedTable table, std::string_view not_found,
                                             RecordAct act = RecordAct::Use);

// The list answer of the records the signed-in user sees (`store::list_visible_records`). Any
// database failure is the 500 answer.
ApiResult list_visible_records(AppState& state, const AuthUser& user, store::OwnedRecord kind);
// Transitional, for handlers that sign their caller in themselves: the same for the request's
// signed-in user.
ApiResult list_visible_records(AppState& state, const http::Request& request,
                               store::OwnedRecord kind);

}  // namespace tbn::api
