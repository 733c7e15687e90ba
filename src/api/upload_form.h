// A multipart/form-data request read whole into memory: the file part and the text fields.
// Pure; the caller owns the form.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "api/responses.h"
#include "http/request.h"

namespace tbn::api {

struct UploadForm {
    std::string file_name;  // empty when no part carried a file name
    std::string file_data;
    std::vector<std::pair<std::string, std::string>> fields;  // in order of first appearance

    // The field's text, or none when the form has no such field.
    const std::string* field(std::string_view name) const;
};

// Parser errors answer 400 with the parser's message.
std::expected<UploadForm, ApiError> read_upload_form(const http::Request& request);

}  // namespace tbn::api
