#include "api/record_access.h"

#include "api/record_json.h"
#include "api/request_auth.h"
#include "api/service_errors.h"
#include "util/value.h"

namespace tbn::api {

std::expected<std::int64_t, ApiError> path_id(const http::Request& request, std::string_view name) {
    const auto id = read_int_text(request.param(name));
    if (!id) return api_error(404, "Not Found");
    return *id;
}

std::expected<RecordRequest, ApiError> record_request(AppState& state, const http::Request& request,
                                                      std::string_view permission) {
    auto id = path_id(request);
    if (!id) return std::unexpected(id.error());
    auto user = authenticate(state, request, browser_route(permission));
    if (!user) return std::unexpected(user.error());
    return RecordRequest{*id, *std::move(user)};
}

ApiResult list_visible_records(AppState& state, const AuthUser& user, store::OwnedRecord kind) {
    auto rows = [&] {
        auto db = lock_db(*state.db);
        return from_service(service::visible_records(db, user, kind));
    }();
    if (!rows) return std::unexpected(rows.error());
    return data_reply(stored_rows_json(*rows));
}

ApiResult list_visible_records(AppState& state, const http::Request& request,
                               store::OwnedRecord kind) {
    auto user = authenticate(state, request);
    if (!user) return std::unexpected(user.error());
    return list_visible_records(state, *user, kind);
}

ApiResult record_reply(service::ServiceResult<StoredRow> row) {
    if (!row) return service_failure(std::move(row.error()));
    return data_reply(stored_row_json(*row));
}

ApiResult deleted_reply(service::ServiceResult<> deleted) {
    if (!deleted) return service_failure(std::move(deleted.error()));
    return message_reply("Deleted successfully");
}

}  // namespace tbn::api
