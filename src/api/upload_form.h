// A multipart/form-data request: the file part and the text fields. The form of a body held in
// memory owns the file's bytes; the form of a body in a file (a route that takes its body to a
// file) keeps the file part there and copies it out in pieces. The caller owns the form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/responses.h"
#include "http/body_file.h"
#include "http/request.h"
#include "util/error.h"

namespace tbn::api {

struct UploadForm {
    std::string file_name;  // empty when no part carried a file name
    std::string file_data;  // empty when the file part stayed in the body file
    std::vector<std::pair<std::string, std::string>> fields;  // in order of first appearance

    // Where the file part lies in the body file, when the body came in a file.
    struct FileSpan {
        std::shared_ptr<const http::BodyFile> body;
        std::uint64_t offset = 0, size = 0;
    };
    std::optional<FileSpan> file_in_body;

    // The field's text, or none when the form has no such field.
    const std::string* field(std::string_view name) const;
    // The file part's size, wherever it lies.
    std::uint64_t file_size() const;
    // Writes the file part to a new file at `path` (never replacing one); a failed write
    // removes what it wrote. The error is the system's message.
    Result<> save_file(const std::filesystem::path& path) const;
    // `save_file` for whoever writes the upload where it goes; the form must outlive it.
    std::function<Result<>(const std::filesystem::path&)> file_writer() const;
    // The file part's bytes read whole, for a reader that takes bytes.
    Result<std::string> file_bytes() const;
};

// Parser errors answer 400 with the parser's message, 413 for a form refused for its size.
Fallible<UploadForm, ApiError> read_upload_form(const http::Request& request);

}  // namespace tbn::api
