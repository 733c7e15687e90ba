#include "api/app/report_management.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "api/app/app_access.h"
#include "api/record_statements.h"
#include "api/report_outputs.h"
#include "api/service_errors.h"
#include "api/template_files.h"
#include "api/upload_form.h"
#include "engine/report_files.h"
#include "service/staged_template.h"
#include "store/templates.h"
#include "util/ascii_text.h"
#include "util/value.h"

namespace tbn::api {
namespace {

constexpr std::string_view kNotFound = "Report not found";

std::string trimmed(std::string_view text) {
    return std::string(trim_ascii_space(text));
}

std::string form_text(const UploadForm& form, std::string_view name) {
    const auto* text = form.field(name);
    return text ? *text : std::string();
}

bool is_workbook_name(std::string_view file_name) {
    const auto extension = dotted_extension(file_name);
    return extension == ".xlsx" || extension == ".xls";
}

// `dataset_id` becomes the one-id list; another kind of value clears the list; absent or null
// keeps it.
std::optional<std::string> dataset_ids_change(const Json& body) {
    const Json* value = find_member(body, "dataset_id");
    if (value == nullptr || value->is_null()) return std::nullopt;
    const auto id = int_value(*value);
    return id ? fmt::format("[{}]", *id) : std::string("[]");
}

// The owner and superusers may change a report; to anyone else it does not exist.
std::expected<void, ApiError> check_report_owner(Db& db, const AuthUser& user, std::int64_t id) {
    if (!check_template_access(db, TemplateRequest{id, user})) {
        return api_error(404, std::string(kNotFound));
    }
    return {};
}

// The workbook goes only when it lies in the templates folder and no other report uses it.
void remove_report_file(Db& db, std::int64_t id, const std::string& path_text,
                        const std::filesystem::path& templates) {
    const std::filesystem::path path(path_text);
    std::error_code ec;
    if (!path.is_absolute() || !std::filesystem::exists(path, ec)) return;
    const auto folder = std::filesystem::weakly_canonical(templates, ec);
    const auto file = std::filesystem::weakly_canonical(path, ec);
    if (ec || file.parent_path() != folder) return;
    if (store::count_other_reports_with_file(db, id, path_text).value_or(1) > 0) return;
    std::filesystem::remove(path, ec);
}

}  // namespace

ApiResult app_upload_report(AppState& state, const AuthUser& caller, PathIds,
                            http::Request& request) {
    auto form = read_upload_form(request);
    if (!form) return std::unexpected(form.error());
    if (!is_workbook_name(form->file_name)) {
        return api_error(400, "Only .xlsx/.xls template files are supported");
    }
    store::NewTemplate draft;
    draft.name = trimmed(form_text(*form, "name"));
    if (draft.name.empty()) return api_error(400, "Report name cannot be empty");
    draft.file_name = final_path_component(form->file_name);
    draft.description = form_text(*form, "description");
    draft.group_id = read_int_text(form_text(*form, "group_id")).value_or(0);
    draft.app_name = trimmed(form_text(*form, "app_name"));
    draft.app_icon = trimmed(form_text(*form, "app_icon"));
    draft.owner_id = caller.id;

    const auto extension = dotted_extension(draft.file_name);
    auto staged = service::stage_and_scan(state.dirs.templates, extension, form->file_data);
    if (!staged) {
        auto& error = staged.error();
        if (error.kind == ErrorKind::Refused)
            error.message = "Template parsing failed: " + error.message;
        return service_failure(std::move(error));
    }
    const auto stem = engine::clean_file_name_part(engine::file_stem(draft.file_name));
    const auto suffix = fmt::format(
        "_{}{}", engine::fitted_name_part(stem, service::kRandomDigits + 1 + extension.size()),
        extension);

    auto db = lock_db(*state.db);
    auto id = service::insert_staged_template(
        db, *staged, std::move(draft),
        {.stem = "", .extension = suffix, .always_random = false, .random_only = true});
    if (!id) return service_failure(id.error());
    return json_response(Json{{"success", true}, {"id", *id}});
}

ApiResult app_update_report(AppState& state, const AuthUser& caller, PathIds ids,
                            http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    store::AppReportChanges changes;
    changes.name = trimmed(string_member(*body, "name"));
    if (changes.name.empty()) return api_error(400, "Report name cannot be empty");
    changes.app_name = given_string_member(*body, "app_name");
    changes.app_icon = given_string_member(*body, "app_icon");
    changes.description = given_string_member(*body, "description");
    changes.dataset_ids = dataset_ids_change(*body);
    changes.group_id = int_member(*body, "group_id");

    auto db = lock_db(*state.db);
    if (auto owned = check_report_owner(db, caller, ids.id); !owned) {
        return std::unexpected(owned.error());
    }
    if (auto updated = store::update_app_report(db, ids.id, changes); !updated) {
        return db_error(updated.error());
    }
    return json_response(Json{{"success", true}});
}

ApiResult app_delete_report(AppState& state, const AuthUser& caller, PathIds ids, http::Request&) {
    const auto id = ids.id;
    auto db = lock_db(*state.db);
    if (auto owned = check_report_owner(db, caller, id); !owned) {
        return std::unexpected(owned.error());
    }
    const auto stored_path = store::template_file_path(db, id);
    if (!stored_path) return db_error(stored_path.error());
    const auto& path = *stored_path;
    if (auto deleted = store::delete_template(db, id); !deleted) return db_error(deleted.error());
    // The rows are gone first, so a failed deletion never loses the workbook.
    if (path) remove_report_file(db, id, *path, state.dirs.templates);
    return json_response(Json{{"success", true}});
}

}  // namespace tbn::api
