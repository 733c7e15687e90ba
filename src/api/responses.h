// The wire form of every API answer: JSON successes, `ApiError` failures (500s hide their detail
// and log it) and the Content-Disposition of file downloads. Stateless.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "http/response.h"
#include "util/error.h"
#include "util/json.h"
#include "util/text_spool.h"

namespace tbn::api {

struct ApiError {
    std::uint16_t status = 500;
    std::string detail;
};

using ApiResult = Fallible<http::Response, ApiError>;

inline std::unexpected<ApiError> api_error(std::uint16_t status, std::string detail) {
    return std::unexpected<ApiError>(ApiError{status, std::move(detail)});
}
// A configuration-database failure: 500 "Database error: {}".
std::unexpected<ApiError> db_error(const Error& error);

http::Response json_response(const Json& value);
// The same for a body already written as JSON text.
http::Response json_text_response(std::string body);
// The JSON text a spool holds, from memory or its file; 500 when the spool could not be written.
ApiResult spooled_json_response(TextSpool& spool);
http::Response api_error_response(const ApiError& error);

// Shorthands for the common bodies.
http::Response data_reply(Json data);
http::Response message_reply(std::string_view message);

std::string file_download_response(std::string_view file_name);
std::string sanitize_ascii_filename(std::string_view file_name);
std::string encode_rfc5987(std::string_view file_name);

// The download answer: 200, the content type, the Content-Disposition, the bytes.
http::Response download_response(std::string_view file_name, std::string_view content_type,
                                 std::string bytes);
// The same with the bytes of an open file, sent a piece at a time as they are read.
http::Response download_response(std::string_view file_name, std::string_view content_type,
                                 std::shared_ptr<SpoolFile> file);

}  // namespace tbn::api
