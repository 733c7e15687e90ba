/*
 * Answers the four grant requests, a read and a replacement for one user and for one role. Each
 * handler passes its GrantHolder and the path's id to one of two helpers, so users and roles share
 * a single course. A replacement turns the body's report_ids into a list of ids, which the service
 * receives as the holder's whole new set.
 */
#include "api/app/report_grants.h"

#include "api/app/app_access.h"
#include "api/app/json_lists.h"
#include "api/body_members.h"
#include "service/report_grants.h"

namespace tbn::api {
namespace {

using service::GrantHolder;

ApiResult granted_ids_answer(AppState& state, GrantHolder holder, std::int64_t holder_id) {
    auto ids = service::granted_reports(*state.db, holder, holder_id);
    if (!ids) return service_failure(ids.error());
    return json_response(Json{{"report_ids", *ids}});
}

ApiResult replace_grants(AppState& state, const http::Request& request, GrantHolder holder,
                         std::int64_t holder_id) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    // A missing report_ids member becomes a null Json, for which collect_report_ids gives an empty
    // list, just as it does for a value that is no array. The service is then called with no ids
    // rather than the request being refused here.
    const Json* member = find_member(*body, "report_ids");
    return app_success(service::replace_granted_reports(
        *state.db, holder, holder_id, collect_report_ids(member ? *member : Json())));
}

}  // namespace

ApiResult app_admin_get_user_reports(AppState& state, const store::AuthUser&, PathIds ids,
                                     http::Request&) {
    return granted_ids_answer(state, GrantHolder::User, ids.id);
}

ApiResult app_admin_set_user_reports(AppState& state, const store::AuthUser&, PathIds ids,
                                     http::Request& request) {
    return replace_grants(state, request, GrantHolder::User, ids.id);
}

ApiResult app_admin_get_role_reports(AppState& state, const store::AuthUser&, PathIds ids,
                                     http::Request&) {
    return granted_ids_answer(state, GrantHolder::Role, ids.id);
}

ApiResult app_admin_set_role_reports(AppState& state, const store::AuthUser&, PathIds ids,
                                     http::Request& request) {
    return replace_grants(state, request, GrantHolder::Role, ids.id);
}

}  // namespace tbn::api
