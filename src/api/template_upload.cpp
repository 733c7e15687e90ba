#include "api/template_upload.h"

#include <filesystem>

#include "api/record_access.h"
#include "api/template_files.h"
#include "api/upload_form.h"
#include "engine/report_files.h"
#include "engine/report_generator.h"
#include "models.h"
#include "util/value.h"

namespace tbn::api {
namespace {

std::string clean_part(std::string_view text) {
    return engine::clean_file_name_part(text);
}

// The file written into the templates folder and its markers. A taken name gets a random part,
// so no other template's file is ever replaced.
struct StoredTemplate {
    std::string path;
    std::string markers_json;
};

std::expected<StoredTemplate, ApiError> store_and_scan(const std::string& stem,
                                                       std::string_view extension,
                                                       std::string_view bytes, bool always_random) {
    const auto& dir = data_dirs().templates;
    Result<std::string> name = std::string(stem) + std::string(extension);
    if (always_random) {
        name = engine::write_unique_file(dir, stem + "_", 4, extension, bytes);
    } else if (auto written = engine::write_new_file(dir / *name, bytes); !written) {
        std::error_code ec;
        name = std::filesystem::exists(dir / *name, ec)
                   ? engine::write_unique_file(dir, stem + "_", 4, extension, bytes)
                   : Result<std::string>(std::unexpected(written.error()));
    }
    if (!name) return api_error(500, "I/O error: " + name.error().message);
    const auto path = (dir / *name).string();
    auto markers = engine::scan_template_markers(path);
    if (!markers) return std::unexpected(markers.error());
    return StoredTemplate{path, default_empty_json_array(*markers)};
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
    auto user = authenticate_with(state, request, "template:manage");
    if (!user) return std::unexpected(user.error());
    auto form = read_upload_form(request);
    if (!form) return std::unexpected(form.error());
    if (form->file_name.empty()) return api_error(422, "Missing file");
    if (!is_allowed_template_extension(form->file_name)) {
        return api_error(400, std::string(kExtensionRefusal));
    }
    const auto* name = form->field("name");
    if (name == nullptr || name->empty()) return api_error(422, "The name field is required");
    const auto* description = form->field("description");
    const auto stem = clean_part(*name + "_" + stem_of(form->file_name));
    auto stored = store_and_scan(stem, dotted_extension(form->file_name), form->file_data, false);
    if (!stored) return std::unexpected(stored.error());

    auto db = lock_db(*state.db);
    auto inserted = db->execute(
        "INSERT INTO report_templates(name,file_name,file_path,description,group_id,dataset_ids,"
        "markers_json,app_name,app_icon,owner_id) VALUES (?1,?2,?3,?4,?5,'[]',?6,'','',?7)",
        {*name, form->file_name, stored->path, description ? *description : std::string(),
         group_id_field(*form), stored->markers_json, user->id});
    if (!inserted) return db_error(inserted.error());
    auto row = read_template_row(*db, db->last_insert_id());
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
    std::string name;
    std::string previous_path;
    {
        auto db = lock_template(state, *target);
        if (!db) return std::unexpected(db.error());
        auto statement =
            prepare_bound(**db, "SELECT name,file_name,file_path FROM report_templates WHERE id=?1",
                          {target->id});
        if (!statement || !step_first_row(*statement)) return api_error(404, "Template not found");
        name = statement->text(0);
        const auto kind = template_kind(statement->text(1));
        if (kind != template_kind(form->file_name)) {
            return api_error(400, "File type must match the original template (currently a " +
                                      std::string(template_kind_word(kind)) + " file)");
        }
        previous_path = statement->text(2);
    }
    const auto stem = clean_part(name + "_" + stem_of(form->file_name));
    auto stored = store_and_scan(stem, dotted_extension(form->file_name), form->file_data, true);
    if (!stored) return std::unexpected(stored.error());

    Json row;
    {
        auto db = lock_db(*state.db);
        auto updated = db->execute(
            "UPDATE report_templates SET file_name=?2, file_path=?3, markers_json=?4 WHERE id=?1",
            {target->id, form->file_name, stored->path, stored->markers_json});
        if (!updated) return db_error(updated.error());
        auto read = read_template_row(*db, target->id);
        if (!read) return db_error(read.error());
        row = *std::move(read);
    }
    // Removed only once the row names the new file.
    if (previous_path != stored->path) {
        std::error_code ignored;
        std::filesystem::remove(previous_path, ignored);
    }
    Json reply = Json::object();
    reply["data"] = std::move(row);
    reply["message"] = "Replaced successfully";
    return json_response(reply);
}

}  // namespace tbn::api
