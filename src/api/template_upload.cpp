/*
 * Takes template files from upload forms and hands them to the template service. Both handlers
 * check the file's name, stage and scan the file, and only then ask for the row to be written, so
 * a refused file never reaches the database write. Replacement reads the stored template before
 * staging, since the new file must match its kind and takes its name from it.
 */
#include "api/template_upload.h"

#include <utility>
#include <vector>

#include "api/record_json.h"
#include "api/report_outputs.h"
#include "api/service_errors.h"
#include "api/upload_form.h"
#include "service/staged_template.h"
#include "service/templates.h"
#include "util/file_names.h"
#include "util/template_kind.h"
#include "util/value.h"

namespace tbn::api {
namespace {

// A missing field and one that is no whole number both give 0, so a bad group id does not refuse
// the upload.
std::int64_t group_id_field(const UploadForm& form) {
    const auto* text = form.field("group_id");
    return text ? read_int_text(*text).value_or(0) : 0;
}

}  // namespace

ApiResult upload_template(AppState& state, const store::AuthUser& caller, PathIds,
                          http::Request& request) {
    auto form = read_upload_form(request);
    if (!form) return std::unexpected(form.error());
    // Tested before the extension, so that a form without a file gets 422 and not the extension
    // refusal.
    if (form->file_name.empty()) return api_error(422, "Missing file");
    if (!is_allowed_template_extension(form->file_name)) {
        return api_error(400, std::string(kExtensionRefusal));
    }
    // Some clients send a path; only its last part goes into the row and the stem.
    form->file_name = final_path_component(form->file_name);
    const auto* name = form->field("name");
    if (name == nullptr || name->empty()) return api_error(422, "The name field is required");
    const auto* description = form->field("description");
    // Name "Sales" with file "q1.docx" gives "Sales_q1" before cleaning. The name field needs to
    // be non-empty by this point.
    const auto stem = clean_file_name_part(*name + "_" + std::string(file_stem(form->file_name)));
    const auto extension = dotted_extension(form->file_name);
    auto staged = service::stage_and_scan(state.dirs.templates, extension, form->file_writer());
    if (!staged) return service_failure(staged.error());

    // The path and markers are left blank in this row; the staged file, stem and extension travel
    // beside it for the service.
    auto inserted =
        service::insert_template(*state.db, *staged,
                                 {.name = *name,
                                  .file_name = form->file_name,
                                  .file_path = "",
                                  .description = description ? *description : std::string(),
                                  .group_id = group_id_field(*form),
                                  .markers_json = "",
                                  .app_name = "",
                                  .app_icon = "",
                                  .owner_id = caller.id},
                                 {.stem = stem, .extension = extension});
    if (!inserted) return service_failure(inserted.error());
    return data_reply(stored_row_json(inserted->row));
}

ApiResult replace_template_file(AppState& state, const store::AuthUser& caller, PathIds ids,
                                http::Request& request) {
    auto form = read_upload_form(request);
    if (!form) return std::unexpected(form.error());
    if (!is_allowed_template_extension(form->file_name)) {
        return api_error(400, std::string(kExtensionRefusal));
    }
    form->file_name = final_path_component(form->file_name);
    auto stored = from_service(service::template_file(*state.db, caller, ids.id));
    if (!stored) return std::unexpected(stored.error());
    const auto kind = stored->kind;
    // Kinds are compared, not extensions, so another extension of the same kind is accepted.
    if (kind != template_kind_of(form->file_name)) {
        return api_error(400, "File type must match the original template (currently a " +
                                  std::string(kind_name(kind).word) + " file)");
    }
    // The stem starts from the template's recorded name; a name field in this form is not read.
    const auto stem =
        clean_file_name_part(stored->name + "_" + std::string(file_stem(form->file_name)));
    const auto extension = dotted_extension(form->file_name);
    auto staged = service::stage_and_scan(state.dirs.templates, extension, form->file_writer());
    if (!staged) return service_failure(staged.error());

    // `always_random` asks for a suffixed name even when the plain one is free, so the new file
    // does not depend on the old one's name. The path read before staging goes along as the file
    // being replaced.
    auto row = from_service(service::replace_template(
        *state.db, *staged, ids.id, form->file_name,
        {.stem = stem, .extension = extension, .always_random = true}, stored->file_path));
    if (!row) return std::unexpected(row.error());
    Json reply = Json::object();
    reply["data"] = stored_row_json(*row);
    reply["message"] = "Replaced successfully";
    return json_response(reply);
}

}  // namespace tbn::api
