/*
 * Turns a multipart request into an `UploadForm` and gives access to its parts. `read_upload_form`
 * picks the parser by where the body lies, then sorts the parts into one file and a list of text
 * fields. The methods that size, save or read the file branch on `file_in_body`: when it is set
 * they go by offset and size in the body file, otherwise they use `file_data`.
 */
#include "api/upload_form.h"

#include <string_view>
#include <unordered_map>

#include "http/multipart.h"
#include "util/error.h"
#include "util/utf8.h"
#include "util/value.h"
#include "util/whole_file.h"

namespace tbn::api {
namespace {

// The text fields of a form whose body came in a file, all together; a real form's are small.
constexpr std::size_t kFieldMemoryLimit = 16u << 20;

}  // namespace

const std::string* UploadForm::field(std::string_view name) const {
    // The pointer returned aims into `fields`, so it holds only until that vector changes or the
    // form goes.
    for (const auto& [key, value] : fields)
        if (key == name) return &value;
    return nullptr;
}

std::uint64_t UploadForm::file_size() const {
    return file_in_body ? file_in_body->size : file_data.size();
}

Result<> UploadForm::save_file(const std::filesystem::path& path) const {
    if (!file_in_body) return write_new_file(path, file_data);
    return copy_span_to_new_file(file_in_body->body->path(), file_in_body->offset,
                                 file_in_body->size, path);
}

std::function<Result<>(const std::filesystem::path&)> UploadForm::file_writer() const {
    // Captures `this`, so moving the form leaves the function tied to the old object.
    return [this](const std::filesystem::path& path) { return save_file(path); };
}

Result<std::string> UploadForm::file_bytes() const {
    if (!file_in_body) return file_data;
    return read_file_span(file_in_body->body->path(), file_in_body->offset, file_in_body->size);
}

Fallible<UploadForm, ApiError> read_upload_form(const http::Request& request) {
    auto parsed = request.body_file
                      ? http::parse_multipart_file(request.header("content-type"),
                                                   request.body_file->path(), kFieldMemoryLimit)
                      : http::parse_multipart(request.header("content-type"), request.body);
    if (!parsed) {
        return api_error(parsed.error().too_many_parts ? 413 : 400, parsed.error().message);
    }
    UploadForm form;
    // Where each field name sits in `fields`, so that a form of many fields reads in one pass.
    std::unordered_map<std::string_view, std::size_t> field_at;
    for (auto& part : parsed->parts) {
        if (part.filename) {
            form.file_name = std::move(*part.filename);
            form.file_data = std::move(part.data);
            // A later file part replaces an earlier one; a span left from the earlier part would
            // win over the new `file_data`.
            form.file_in_body.reset();
            if (part.in_body_file)
                form.file_in_body = {request.body_file, part.file_offset, part.file_size};
            continue;
        }
        std::string text = utf8_lossy(part.data);
        // The map's keys view `part.name`, so the name is copied into `fields`, not moved. For
        // parts a, b, a the third finds index 0 and replaces that text, leaving two fields.
        auto [seen, added] = field_at.try_emplace(part.name, form.fields.size());
        if (added)
            form.fields.emplace_back(part.name, std::move(text));
        else
            form.fields[seen->second].second = std::move(text);
    }
    return form;
}

}  // namespace tbn::api
