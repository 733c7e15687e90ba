#include "api/app/report_groups.h"

#include "api/app/app_access.h"
#include "api/record_statements.h"
#include "api/request_auth.h"
#include "store/report_groups.h"

namespace tbn::api {
namespace {

constexpr std::string_view kGroupNotFound = "Group not found";

// The caller may change groups, and the body they sent.
std::expected<Json, ApiError> group_change_body(AppState& state, const http::Request& request) {
    auto user = authenticate(state, request, older_app_route("template:manage"));
    if (!user) return std::unexpected(user.error());
    return parse_json_body(request);
}

ApiResult success_or_db_error(const Result<>& done) {
    if (!done) return db_error(done.error());
    return json_response(Json{{"success", true}});
}

ApiResult changed_one_or_not_found(const Result<std::int64_t>& changed) {
    if (!changed) return db_error(changed.error());
    if (*changed == 0) return api_error(404, std::string(kGroupNotFound));
    return json_response(Json{{"success", true}});
}

}  // namespace

ApiResult create_report_group(AppState& state, http::Request& request) {
    auto body = group_change_body(state, request);
    if (!body) return std::unexpected(body.error());
    auto db = lock_db(*state.db);
    return success_or_db_error(store::insert_report_group(
        db, string_member(*body, "name"), int_member(*body, "sort_order").value_or(0)));
}

ApiResult reorder_report_groups(AppState& state, http::Request& request) {
    auto body = group_change_body(state, request);
    if (!body) return std::unexpected(body.error());
    std::vector<std::optional<std::int64_t>> ids;
    if (const Json* list = find_member(*body, "ids"); list && list->is_array()) {
        for (const auto& element : *list) ids.push_back(int_value(element));
    }
    auto db = lock_db(*state.db);
    return success_or_db_error(store::reorder_report_group_rows(db, ids));
}

ApiResult update_report_group(AppState& state, http::Request& request) {
    auto body = group_change_body(state, request);
    if (!body) return std::unexpected(body.error());
    auto db = lock_db(*state.db);
    return changed_one_or_not_found(store::update_report_group_row(
        db, int_param(request, "gid"), string_member(*body, "name"),
        int_member(*body, "sort_order").value_or(0)));
}

ApiResult delete_report_group(AppState& state, http::Request& request) {
    auto user = authenticate(state, request, older_app_route("template:manage"));
    if (!user) return std::unexpected(user.error());
    auto db = lock_db(*state.db);
    return changed_one_or_not_found(
        store::delete_report_group_row(db, int_param(request, "gid")));
}

}  // namespace tbn::api
