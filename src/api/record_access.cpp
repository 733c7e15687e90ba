#include "api/record_access.h"

#include "api/record_json.h"
#include "api/record_statements.h"
#include "api/request_auth.h"
#include "store/record_lists.h"
#include "store/record_owners.h"
#include "util/value.h"

namespace tbn::api {

std::expected<void, ApiError> check_record_access(Db& db, const AuthUser& user, OwnedTable table,
                                                  std::int64_t id, std::string_view not_found,
                                                  RecordAct act) {
    const auto kind = table == OwnedTable::DataSources ? store::OwnedRecord::DataSource
                                                       : store::OwnedRecord::Dataset;
    const bool allowed = act == RecordAct::Use ? service::can_use_record(db, user, kind, id)
                                               : service::can_change_record(db, user, kind, id);
    if (!allowed) return api_error(404, std::string(not_found));
    return {};
}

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

std::expected<DbGuard, ApiError> lock_record(AppState& state, const RecordRequest& target,
                                             OwnedTable table, std::string_view not_found,
                                             RecordAct act) {
    auto db = lock_db(*state.db);
    if (auto access = check_record_access(db, target.user, table, target.id, not_found, act);
        !access) {
        return std::unexpected(access.error());
    }
    return db;
}

ApiResult list_visible_records(AppState& state, const AuthUser& user, store::OwnedRecord kind) {
    auto db = lock_db(*state.db);
    auto rows = store::list_visible_records(db, kind, user.id, user.is_superuser);
    if (!rows) return db_error(rows.error());
    return data_reply(stored_rows_json(*rows));
}

ApiResult list_visible_records(AppState& state, const http::Request& request,
                               store::OwnedRecord kind) {
    auto user = authenticate(state, request);
    if (!user) return std::unexpected(user.error());
    return list_visible_records(state, *user, kind);
}

}  // namespace tbn::api
