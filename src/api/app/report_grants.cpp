#include "api/app/report_grants.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "api/app/app_access.h"
#include "api/app/json_lists.h"
#include "api/record_statements.h"
#include "store/report_grants.h"
#include "store/roles_table.h"
#include "store/templates.h"
#include "store/users_table.h"

namespace tbn::api {
namespace {

using store::GrantHolder;

// The body's integer ids in order, each once.
std::vector<std::int64_t> requested_report_ids(const Json& body) {
    const Json* member = find_member(body, "report_ids");
    std::vector<std::int64_t> unique;
    for (const auto id : collect_report_ids(member ? *member : Json())) {
        if (std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(id);
    }
    return unique;
}

ApiResult granted_ids_answer(Db& db, GrantHolder holder, std::int64_t holder_id) {
    auto ids = store::query_granted_report_ids(db, holder, holder_id);
    if (!ids) return db_error(ids.error());
    return json_response(Json{{"report_ids", *ids}});
}

// Checked before anything changes: the holder exists (checked by `holder_exists`, which answers
// its own refusal) and every id names a template.
ApiResult replace_grants(AppState& state, const http::Request& request, GrantHolder holder,
                         std::int64_t holder_id,
                         std::expected<void, ApiError> (*holder_exists)(Db&, std::int64_t)) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    const auto ids = requested_report_ids(*body);

    auto db = lock_db(*state.db);
    if (auto exists = holder_exists(db, holder_id); !exists) {
        return std::unexpected(exists.error());
    }
    for (const auto id : ids) {
        auto found = store::report_template_exists(db, id);
        if (!found) return db_error(found.error());
        if (!*found) return api_error(400, fmt::format("Report {} not found", id));
    }
    if (auto replaced = store::replace_granted_reports(db, holder, holder_id, ids); !replaced) {
        return db_error(replaced.error());
    }
    return json_response(Json{{"success", true}});
}

std::expected<void, ApiError> role_found(Db& db, std::int64_t id) {
    if (!store::role_exists(db, id)) return api_error(404, "Role not found");
    return {};
}

std::expected<void, ApiError> user_found(Db& db, std::int64_t id) {
    auto user = store::find_user_row(db, id);
    if (!user) return db_error(user.error());
    if (!*user) return api_error(404, "User not found");
    return {};
}

}  // namespace

ApiResult app_admin_get_user_reports(AppState& state, const AuthUser&, PathIds ids,
                                     http::Request&) {
    auto db = lock_db(*state.db);
    // The user is not looked up: an unknown id has no grants.
    return granted_ids_answer(db, GrantHolder::User, ids.id);
}

ApiResult app_admin_set_user_reports(AppState& state, const AuthUser&, PathIds ids,
                                     http::Request& request) {
    return replace_grants(state, request, GrantHolder::User, ids.id, user_found);
}

ApiResult app_admin_get_role_reports(AppState& state, const AuthUser&, PathIds ids,
                                     http::Request&) {
    auto db = lock_db(*state.db);
    if (auto exists = role_found(db, ids.id); !exists) return std::unexpected(exists.error());
    return granted_ids_answer(db, GrantHolder::Role, ids.id);
}

ApiResult app_admin_set_role_reports(AppState& state, const AuthUser&, PathIds ids,
                                     http::Request& request) {
    return replace_grants(state, request, GrantHolder::Role, ids.id, role_found);
}

}  // namespace tbn::api
