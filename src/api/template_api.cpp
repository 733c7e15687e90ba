/*
 * Passes template requests to the template service with the caller's identity and turns its
 * results into replies. The handlers keep no state of their own: the database comes from
 * `AppState` and the record's id from the path. Download alone goes on to the disk, with the path
 * and name the service returned.
 */
#include "api/template_api.h"

#include <filesystem>
#include <system_error>

#include "api/content_types.h"
#include "api/record_access.h"
#include "api/record_json.h"
#include "api/record_statements.h"
#include "api/service_errors.h"
#include "service/templates.h"
#include "util/whole_file.h"

namespace tbn::api {
namespace {

// The body keys an update asks `present_assignments` to pick out.
constexpr std::string_view kUpdatableKeys[] = {"name",        "description", "group_id",
                                               "dataset_ids", "app_name",    "app_icon"};

}  // namespace

ApiResult list_templates(AppState& state, const store::AuthUser& caller, PathIds, http::Request&) {
    return list_visible_records(state, caller, store::OwnedRecord::Template);
}

ApiResult get_template(AppState& state, const store::AuthUser& caller, PathIds ids,
                       http::Request&) {
    return record_reply(service::read_template(*state.db, caller, ids.id));
}

ApiResult update_template(AppState& state, const store::AuthUser& caller, PathIds ids,
                          http::Request& request) {
    // The body is parsed before the service is called, so malformed JSON is refused without
    // touching the record.
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    return record_reply(service::update_template(*state.db, caller, ids.id,
                                                 present_assignments(*body, kUpdatableKeys)));
}

ApiResult delete_template(AppState& state, const store::AuthUser& caller, PathIds ids,
                          http::Request&) {
    return deleted_reply(service::delete_template(*state.db, caller, ids.id));
}

ApiResult rescan_template(AppState& state, const store::AuthUser& caller, PathIds ids,
                          http::Request&) {
    auto markers = service::rescan_template(*state.db, caller, ids.id);
    if (!markers) return service_failure(markers.error());
    return data_reply(*std::move(markers));
}

ApiResult download_template(AppState& state, const store::AuthUser& caller, PathIds ids,
                            http::Request&) {
    auto stored = service::template_file(*state.db, caller, ids.id);
    if (!stored) return service_failure(stored.error());
    // With an error code the check does not throw: a path that cannot be examined counts as no
    // file and gives 404.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(stored->file_path, ec))
        return api_error(404, "Template file not found");
    auto bytes = read_whole_file(stored->file_path);
    // The file can still vanish or prove unreadable after the check above, which is then a 500 and
    // not a 404.
    if (!bytes) return api_error(500, "I/O error: " + bytes.error().message);
    // Name and content type both come from the recorded file name, not from the path on disk.
    return download_response(stored->file_name, content_type_for_file(stored->file_name),
                             *std::move(bytes));
}

}  // namespace tbn::api
