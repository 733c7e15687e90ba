#include "api/upload_form.h"

#include <algorithm>

#include "http/multipart.h"
#include "util/value.h"

namespace tbn::api {


const std::string* UploadForm::field(std::string_view name) const {
    for (const auto& [key, value] : fields)
        if (key == name) return &value;
    return nullptr;
}

std::expected<UploadForm, ApiError> read_upload_form(const http::Request& request) {
    auto parsed = http::parse_multipart(request.header("content-type"), request.body);
    if (!parsed) return api_error(400, parsed.error().message);
    UploadForm form;
    for (auto& part : parsed->parts) {
        if (part.filename) {
            form.file_name = std::move(*part.filename);
            form.file_data = std::move(part.data);
            continue;
        }
        std::string text = utf8_lossy(part.data);
        auto seen = std::find_if(form.fields.begin(), form.fields.end(),
                                 [&](const auto& f) { return f.first == part.name; });
        if (seen != form.fields.end())
            seen->second = std::move(text);
        else
            form.fields.emplace_back(std::move(part.name), std::move(text));
    }
    return form;
}

}  // namespace tbn::api
