/*
 * Reads a record's request body and turns its members into SQL values. Absent and null are kept
 * apart: an absent member yields no value and so no assignment, while a present null yields one.
 */
#include "api/record_statements.h"

#include "api/body_members.h"
#include "api/handler.h"
#include "api/service_errors.h"
#include "service/config_transfer.h"
#include "util/value.h"

namespace tbn::api {
namespace {

std::unexpected<ApiError> refusal(std::string message) {
    return service_failure({ErrorKind::Refused, std::move(message)});
}

}  // namespace

Fallible<Json, ApiError> bounded_record_body(const http::Request& request, std::string_view what,
                                             std::span<const std::string_view> keys) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    // A length failure is passed on as a Refused error, so it gets its status from the same
    // mapping as a service's own refusal.
    if (auto fits = service::check_member_lengths(*body, what, keys); !fits)
        return refusal(fits.error().message);
    return body;
}

std::optional<SqlArg> present_value(const Json& body, std::string_view key) {
    const Json* value = find_member(body, key);
    if (!value) return std::nullopt;
    return json_to_sql_value(*value);
}

store::UpdateStatement present_assignments(const Json& body,
                                           std::span<const std::string_view> keys) {
    store::UpdateStatement update;
    // Only the given keys are looked up, so other members of the body never become assignments.
    for (const auto key : keys) {
        if (auto value = present_value(body, key)) update.assign(key, *std::move(value));
    }
    return update;
}

}  // namespace tbn::api
