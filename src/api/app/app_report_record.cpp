/*
 * Loads a report's template record and then checks the caller's grant for it, both under one hold
 * of the database lock, which ends on return.
 */
#include "api/app/app_report_record.h"

#include "api/service_errors.h"
#include "service/report_runs.h"
#include "store/report_grants.h"

namespace tbn::api {

std::expected<engine::TemplateRecord, ApiError> load_visible_report(AppState& state,
                                                                    const AuthUser& caller,
                                                                    std::int64_t report_id,
                                                                    std::string_view not_found) {
    auto db = lock_db(*state.db);
    auto record = service::load_template_record(db, report_id);
    // Comes before the grant check, so that a missing report gets the route's own text and not the
    // 403 of a report that exists but is not granted.
    if (!record) {
        auto error = std::move(record.error());
        error.message = not_found;  // the route's own words for the missing report
        return service_failure(std::move(error));
    }
    auto visible = store::role_grants_report(db, caller, report_id);
    if (!visible) return db_error(visible.error());
    if (!*visible) return api_error(403, "Insufficient permissions");
    return *std::move(record);
}

}  // namespace tbn::api
