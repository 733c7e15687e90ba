#include "api/upload_form.h"

#include <string_view>
#include <unordered_map>

#include "http/multipart.h"
#include "util/value.h"
#include "util/utf8.h"

namespace tbn::api {

const std::string* UploadForm::field(std::string_view name) const {
    for (const auto& [key, value] : fields)
        if (key == name) return &value;
    return nullptr;
}

std::expected<UploadForm, ApiError> read_upload_form(const http::Request& request) {
    auto parsed = http::parse_multipart(request.header("content-type"), request.body);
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
            continue;
        }
        std::string text = utf8_lossy(part.data);
        auto [seen, added] = field_at.try_emplace(part.name, form.fields.size());
        if (added)
            form.fields.emplace_back(part.name, std::move(text));
        else
            form.fields[seen->second].second = std::move(text);
    }
    return form;
}

}  // namespace tbn::api
