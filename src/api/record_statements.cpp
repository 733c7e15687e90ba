#include "api/record_statements.h"

#include <fmt/format.h>

#include "api/body_members.h"
#include "transfer/transfer_limits.h"
#include "util/value.h"

namespace tbn::api {

std::expected<void, ApiError> refuse_long_members(const Json& body, std::string_view what,
                                                  std::span<const std::string_view> keys) {
    if (auto fits = transfer::check_member_lengths(body, what, keys); !fits)
        return api_error(400, fits.error().message);
    return {};
}

std::expected<void, ApiError> refuse_while_referenced(const Result<std::int64_t>& count,
                                                      std::string_view format) {
    if (!count) return db_error(count.error());
    if (*count > 0) return api_error(400, fmt::format(fmt::runtime(format), *count));
    return {};
}

store::UpdateStatement present_assignments(const Json& body,
                                           std::span<const std::string_view> keys) {
    store::UpdateStatement update;
    for (const auto key : keys) {
        if (const Json* value = find_member(body, key))
            update.assign(key, json_to_sql_value(*value));
    }
    return update;
}

}  // namespace tbn::api
