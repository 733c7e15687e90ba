#include "api/app/report_groups.h"

#include "api/app/app_access.h"
#include "api/record_statements.h"
#include "store/report_groups.h"

namespace tbn::api {
namespace {

constexpr std::string_view kGroupNotFound = "Group not found";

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

ApiResult create_report_group(AppState& state, const AuthUser&, PathIds, http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    auto db = lock_db(*state.db);
    return success_or_db_error(store::insert_report_group(
        db, string_member(*body, "name"), int_member(*body, "sort_order").value_or(0)));
}

ApiResult reorder_report_groups(AppState& state, const AuthUser&, PathIds, http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    std::vector<std::optional<std::int64_t>> ids;
    if (const Json* list = find_member(*body, "ids"); list && list->is_array()) {
        for (const auto& element : *list) ids.push_back(int_value(element));
    }
    auto db = lock_db(*state.db);
    return success_or_db_error(store::reorder_report_group_rows(db, ids));
}

ApiResult update_report_group(AppState& state, const AuthUser&, PathIds ids,
                              http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    auto db = lock_db(*state.db);
    return changed_one_or_not_found(store::update_report_group_row(
        db, ids.id, string_member(*body, "name"), int_member(*body, "sort_order").value_or(0)));
}

ApiResult delete_report_group(AppState& state, const AuthUser&, PathIds ids, http::Request&) {
    auto db = lock_db(*state.db);
    return changed_one_or_not_found(store::delete_report_group_row(db, ids.id));
}

}  // namespace tbn::api
