#include "api/template_api.h"

#include <filesystem>
#include <optional>

#include "api/content_types.h"
#include "api/record_access.h"
#include "api/record_statements.h"
#include "api/template_files.h"
#include "api/template_upload.h"
#include "engine/report_generator.h"
#include "service/staged_template.h"
#include "store/templates.h"
#include "util/whole_file.h"

namespace tbn::api {
namespace {

constexpr std::string_view kUpdatableKeys[] = {"name",        "description", "group_id",
                                               "dataset_ids", "app_name",    "app_icon"};

}  // namespace

ApiResult list_templates(AppState& state, const AuthUser& caller, PathIds, http::Request&) {
    return list_visible_records(state, caller, store::OwnedRecord::Template);
}

ApiResult get_template(AppState& state, const AuthUser& caller, PathIds ids, http::Request&) {
    const TemplateRequest target{ids.id, caller};
    auto db = lock_template(state, target);
    if (!db) return std::unexpected(db.error());
    auto row = read_template_row(*db, target.id);
    if (!row) return api_error(404, "Template not found");
    return data_reply(*std::move(row));
}

ApiResult update_template(AppState& state, const AuthUser& caller, PathIds ids,
                          http::Request& request) {
    const TemplateRequest target{ids.id, caller};
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    auto db = lock_template(state, target);
    if (!db) return std::unexpected(db.error());
    auto update = present_assignments(*body, kUpdatableKeys);
    if (auto changed = store::update_template(*db, target.id, std::move(update)); !changed) {
        return db_error(changed.error());
    }
    auto row = read_template_row(*db, target.id);
    if (!row) return db_error(row.error());
    return data_reply(*std::move(row));
}

ApiResult delete_template(AppState& state, const AuthUser& caller, PathIds ids, http::Request&) {
    const TemplateRequest target{ids.id, caller};
    auto db = lock_template(state, target);
    if (!db) return std::unexpected(db.error());
    const auto stored_path = store::template_file_path(*db, target.id);
    if (!stored_path) return db_error(stored_path.error());
    const auto& path = *stored_path;
    if (store::count_template_grants(*db, target.id).value_or(0) > 0) {
        return api_error(400,
                         "The template is still granted to roles or users; remove those grants "
                         "before deleting it");
    }
    if (auto deleted = store::delete_template(*db, target.id); !deleted) {
        return db_error(deleted.error());
    }
    // The row is gone first, so a refused deletion never loses the file.
    if (path) {
        std::error_code ignored;
        std::filesystem::remove(*path, ignored);
    }
    return message_reply("Deleted successfully");
}

ApiResult rescan_template(AppState& state, const AuthUser& caller, PathIds ids, http::Request&) {
    const TemplateRequest target{ids.id, caller};
    std::optional<std::string> path;
    {
        auto db = lock_template(state, target);
        if (!db) return std::unexpected(db.error());
        auto stored = store::template_file_path(*db, target.id);
        if (!stored) return db_error(stored.error());
        path = *std::move(stored);
    }
    if (!path) return api_error(404, "Template not found");
    // Reading and parsing the file can take a while: other requests keep the database meanwhile.
    auto markers = engine::scan_template_markers(*path);
    if (!markers) return api_error(400, markers.error().message);
    auto db = lock_template(state, target);
    if (!db) return std::unexpected(db.error());
    if (auto stored = store::set_template_markers(*db, target.id,
                                                  service::default_empty_json_array(*markers));
        !stored) {
        return db_error(stored.error());
    }
    return data_reply(engine::markers_to_json(*markers));
}

ApiResult download_template(AppState& state, const AuthUser& caller, PathIds ids, http::Request&) {
    const TemplateRequest target{ids.id, caller};
    std::string path;
    std::string file_name;
    {
        auto db = lock_template(state, target);
        if (!db) return std::unexpected(db.error());
        auto stored = store::find_template_file(*db, target.id);
        if (!stored) return api_error(404, "Template not found");
        path = std::move(stored->file_path);
        file_name = std::move(stored->file_name);
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return api_error(404, "Template file not found");
    auto bytes = read_whole_file(path);
    if (!bytes) return api_error(500, "I/O error: " + bytes.error().message);
    return download_response(file_name, content_type_for_file(file_name), *std::move(bytes));
}

}  // namespace tbn::api
