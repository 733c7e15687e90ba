/*
 * Handles a report template from upload to deletion for the signed-in caller. An upload is
 * checked, staged and scanned as a file, and only then recorded as a row, so a workbook that
 * cannot be parsed never reaches the database. Update and deletion pass the caller along with the
 * report id, which leaves the decision on access to the service.
 */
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
#include "api/upload_form.h"
#include "service/staged_template.h"
#include "service/templates.h"
#include "util/ascii_text.h"
#include "util/file_names.h"
#include "util/value.h"

namespace tbn::api {
namespace {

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
    // The column holds JSON text: a value read as 12 is stored as "[12]", and one that int_value
    // cannot read as "[]". The empty optional for null means no change, which differs from
    // clearing.
    const Json* value = find_member(body, "dataset_id");
    if (value == nullptr || value->is_null()) return std::nullopt;
    const auto id = int_value(*value);
    return id ? fmt::format("[{}]", *id) : std::string("[]");
}

}  // namespace

ApiResult app_upload_report(AppState& state, const store::AuthUser& caller, PathIds,
                            http::Request& request) {
    auto form = read_upload_form(request);
    if (!form) return std::unexpected(form.error());
    if (!is_workbook_name(form->file_name)) {
        return api_error(400, "Only .xlsx/.xls template files are supported");
    }
    store::NewTemplate draft;
    draft.name = trimmed(form_text(*form, "name"));
    if (draft.name.empty()) return api_error(400, "Report name cannot be empty");
    // Only the last path component is kept, so directories in the sent file name do not enter the
    // stored one.
    draft.file_name = final_path_component(form->file_name);
    draft.description = form_text(*form, "description");
    // A missing or unreadable group_id becomes 0, the value that templates of a deleted group also
    // get.
    draft.group_id = read_int_text(form_text(*form, "group_id")).value_or(0);
    draft.app_name = trimmed(form_text(*form, "app_name"));
    draft.app_icon = trimmed(form_text(*form, "app_icon"));
    draft.owner_id = caller.id;

    const auto extension = dotted_extension(draft.file_name);
    auto staged = service::stage_and_scan(state.dirs.templates, extension, form->file_writer());
    if (!staged) {
        // Only a refusal gets the parsing prefix; errors of other kinds keep their own message.
        auto& error = staged.error();
        if (error.kind == ErrorKind::Refused)
            error.message = "Template parsing failed: " + error.message;
        return service_failure(std::move(error));
    }
    // The stem is shortened to leave room for the random digits, one underscore and the extension.
    // For "sales.xlsx" the suffix is "_sales.xlsx", with kRandomDigits + 1 + 5 characters
    // reserved. It has to be built before the draft is moved into the insertion.
    const auto stem = clean_file_name_part(file_stem(draft.file_name));
    const auto suffix = fmt::format(
        "_{}{}", fitted_name_part(stem, service::kRandomDigits + 1 + extension.size()), extension);

    auto id = service::insert_template_row(
        *state.db, *staged, std::move(draft),
        {.stem = "", .extension = suffix, .always_random = false, .random_only = true});
    if (!id) return service_failure(id.error());
    return json_response(Json{{"success", true}, {"id", *id}});
}

ApiResult app_update_report(AppState& state, const store::AuthUser& caller, PathIds ids,
                            http::Request& request) {
    auto body = parse_json_body(request);
    if (!body) return std::unexpected(body.error());
    store::AppReportChanges changes;
    // The name is required on every update, and one made of spaces trims to empty and is refused.
    // The other texts are handed on as sent, without trimming.
    changes.name = trimmed(string_member(*body, "name"));
    if (changes.name.empty()) return api_error(400, "Report name cannot be empty");
    changes.app_name = given_string_member(*body, "app_name");
    changes.app_icon = given_string_member(*body, "app_icon");
    changes.description = given_string_member(*body, "description");
    changes.dataset_ids = dataset_ids_change(*body);
    changes.group_id = int_member(*body, "group_id");

    if (auto updated = service::update_app_report(*state.db, caller, ids.id, changes); !updated) {
        return service_failure(updated.error());
    }
    return json_response(Json{{"success", true}});
}

ApiResult app_delete_report(AppState& state, const store::AuthUser& caller, PathIds ids,
                            http::Request&) {
    // The templates directory goes along because the deletion concerns the stored workbook as well
    // as the row.
    if (auto deleted = service::delete_app_report(*state.db, caller, ids.id, state.dirs.templates);
        !deleted) {
        return service_failure(deleted.error());
    }
    return json_response(Json{{"success", true}});
}

}  // namespace tbn::api
