// The template record of a report the app asks for by id, loaded under the lock and released:
// 404 with the route's own text when there is none, 403 when the caller's role holds no grant
// for it. Thread-safe; call without the database lock.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "api/handler.h"
#include "auth/users.h"
#include "engine/report_generator.h"

namespace tbn::api {

std::expected<engine::TemplateRecord, ApiError> load_visible_report(AppState& state,
                                                                    const AuthUser& caller,
                                                                    std::int64_t report_id,
                                                                    std::string_view not_found);

}  // namespace tbn::api
