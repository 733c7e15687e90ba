/*
 * Turns the requests that create, reorder, change and delete report groups into service calls on
 * the configuration database. The three that carry a body parse it first and return the parse
 * error before the service is reached.
 */
#include "api/app/report_groups.h"

#include "api/app/app_access.h"
#include "api/body_members.h"
#include "service/report_groups.h"

namespace tbn::api {
namespace {

// An absent or unreadable sort_order becomes 0. Since update uses this too, an update that leaves
// it out passes 0 on, not the group's present order.
service::ReportGroupInput report_group_input(const Json& body) {
    return {string_member(body, "name"), int_member(body, "sort_order").value_or(0)};
}

}  // namespace

ApiResult create_report_group(AppState& state, const store::AuthUser&, PathIds,
                              http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    return app_success(service::create_report_group(*state.db, report_group_input(*body)));
}

ApiResult reorder_report_groups(AppState& state, const store::AuthUser&, PathIds,
                                http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    // An element that int_value cannot read stays as an empty slot, so the ids after it keep their
    // positions. Without an ids array the list is empty.
    std::vector<std::optional<std::int64_t>> ids;
    if (const Json* list = find_member(*body, "ids"); list && list->is_array()) {
        for (const auto& element : *list) ids.push_back(int_value(element));
    }
    return app_success(service::reorder_report_groups(*state.db, ids));
}

ApiResult update_report_group(AppState& state, const store::AuthUser&, PathIds ids,
                              http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    return app_success(service::update_report_group(*state.db, ids.id, report_group_input(*body)));
}

ApiResult delete_report_group(AppState& state, const store::AuthUser&, PathIds ids,
                              http::Request&) {
    return app_success(service::delete_report_group(*state.db, ids.id));
}

}  // namespace tbn::api
