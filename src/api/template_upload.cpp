#include "api/template_upload.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "api/record_access.h"
#include "api/report_outputs.h"
#include "api/request_auth.h"
#include "api/staged_template.h"
#include "api/template_files.h"
#include "api/upload_form.h"
#include "auth/random_text.h"
#include "engine/report_files.h"
#include "engine/report_generator.h"
#include "store/templates.h"
#include "util/value.h"

namespace tbn::api {
namespace {

std::string clean_part(std::string_view text) {
    return engine::clean_file_name_part(text);
}

std::int64_t group_id_field(const UploadForm& form) {
    const auto* text = form.field("group_id");
    return text ? read_int_text(*text).value_or(0) : 0;
}

std::string stem_of(std::string_view file_name) {
    return std::string(engine::file_stem(file_name));
}

}  // namespace

ApiResult upload_template(AppState& state, http::Request& request) {
    auto user = authenticate(state, request, browser_route("template:manage"));
    if (!user) return std::unexpected(user.error());
    auto form = read_upload_form(request);
    if (!form) return std::unexpected(form.error());
    if (form->file_name.empty()) return api_error(422, "Missing file");
    if (!is_allowed_template_extension(form->file_name)) {
        return api_error(400, std::string(kExtensionRefusal));
    }
    form->file_name = final_path_component(form->file_name);
    const auto* name = form->field("name");
    if (name == nullptr || name->empty()) return api_error(422, "The name field is required");
    const auto* description = form->field("description");
    const auto stem = clean_part(*name + "_" + stem_of(form->file_name));
    const auto extension = dotted_extension(form->file_name);
    auto staged = stage_and_scan(state.dirs.templates, extension, form->file_data);
    if (!staged) return std::unexpected(staged.error());

    auto db = lock_db(*state.db);
    auto path = staged->place(stem, extension, false);
    if (!path) return api_error(500, "I/O error: " + path.error().message);
    auto inserted = store::insert_template(
        *db, {.name = *name,
              .file_name = form->file_name,
              .file_path = path->string(),
              .description = description ? *description : std::string(),
              .group_id = group_id_field(*form),
              .markers_json = staged->markers_json(),
              .app_name = "",
              .app_icon = "",
              .owner_id = user->id});
    if (!inserted) {
        StagedTemplate::remove_quietly(*path);
        return db_error(inserted.error());
    }
    auto row = read_template_row(*db, *inserted);
    if (!row) return db_error(row.error());
    return data_reply(*std::move(row));
}

ApiResult replace_template_file(AppState& state, http::Request& request) {
    auto target = template_request(state, request, "template:manage");
    if (!target) return std::unexpected(target.error());
    auto form = read_upload_form(request);
    if (!form) return std::unexpected(form.error());
    if (!is_allowed_template_extension(form->file_name)) {
        return api_error(400, std::string(kExtensionRefusal));
    }
    form->file_name = final_path_component(form->file_name);
    std::string name;
    std::string previous_path;
    {
        auto db = lock_template(state, *target);
        if (!db) return std::unexpected(db.error());
        auto stored = store::find_template_file(**db, target->id);
        if (!stored) return api_error(404, "Template not found");
        name = std::move(stored->name);
        const auto kind = template_kind(stored->file_name);
        if (kind != template_kind(form->file_name)) {
            return api_error(400, "File type must match the original template (currently a " +
                                      std::string(template_kind_word(kind)) + " file)");
        }
        previous_path = std::move(stored->file_path);
    }
    const auto stem = clean_part(name + "_" + stem_of(form->file_name));
    const auto extension = dotted_extension(form->file_name);
    auto staged = stage_and_scan(state.dirs.templates, extension, form->file_data);
    if (!staged) return std::unexpected(staged.error());

    Json row;
    std::filesystem::path stored;
    {
        auto db = lock_db(*state.db);
        auto path = staged->place(stem, extension, true);
        if (!path) return api_error(500, "I/O error: " + path.error().message);
        stored = *std::move(path);
        auto updated = store::set_template_file(*db, target->id, form->file_name, stored.string(),
                                                staged->markers_json());
        if (!updated) {
            StagedTemplate::remove_quietly(stored);
            return db_error(updated.error());
        }
        auto read = read_template_row(*db, target->id);
        if (!read) return db_error(read.error());
        row = *std::move(read);
    }
    // Removed only once the row names the new file.
    if (previous_path != stored.string()) {
        std::error_code ignored;
        std::filesystem::remove(previous_path, ignored);
    }
    Json reply = Json::object();
    reply["data"] = std::move(row);
    reply["message"] = "Replaced successfully";
    return json_response(reply);
}

void remove_staged_uploads(const std::filesystem::path& templates_dir) {
    std::error_code ec;
    std::vector<std::filesystem::path> staged;
    std::filesystem::directory_iterator it(templates_dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (it->path().filename().string().starts_with(kStagedPrefix)) staged.push_back(it->path());
    }
    for (const auto& path : staged) StagedTemplate::remove_quietly(path);
}

}  // namespace tbn::api
