/*
 * Builds the HTTP responses that handlers return. The JSON shorthands all end in
 * json_text_response, while spooled text and downloads set their own headers and hand over a body
 * that may lie in a file. Failures travel as ApiError values until api_error_response turns them
 * into a JSON body with a status.
 */
#include "api/responses.h"

#include "http/request.h"
#include "util/json_text.h"
#include "util/raw_log.h"

namespace tbn::api {

namespace {
constexpr const char* kInternalError = "Internal server error, please try again later";

// A download's head; its body is set by the caller.
http::Response download_response(std::string_view file_name, std::string_view content_type) {
    http::Response response;
    response.set_header("Content-Type", content_type);
    response.set_header("Content-Disposition", file_download_response(file_name));
    return response;
}
}  // namespace

std::unexpected<ApiError> db_error(const Error& error) {
    return api_error(500, "Database error: " + error.message);
}

http::Response json_text_response(std::string body) {
    http::Response response;
    response.set_header("Content-Type", "application/json");
    response.body = std::move(body);
    return response;
}

ApiResult spooled_json_response(TextSpool& spool) {
    // Finishing comes before any response exists, so a spool that failed to write becomes a plain
    // error and not a truncated answer.
    auto spooled = spool.finish();
    if (!spooled)
        return api_error(500, "The answer could not be stored: " + spooled.error().message);
    http::Response response;
    response.set_header("Content-Type", "application/json");
    response.set_body(*std::move(spooled));
    return response;
}

http::Response json_response(const Json& value) {
    return json_text_response(json_dump(value));
}

http::Response api_error_response(const ApiError& error) {
    std::string detail = error.detail;
    // Only a status of exactly 500 has its detail replaced; the detail of any other status, such
    // as 404, is sent as it stands.
    if (error.status == 500) {
        // To the error stream as it is: the detail must never reach the caller.
        raw_error_log().error("[ERROR] 500 internal: {}", error.detail);
        detail = kInternalError;
    }
    http::Response response = json_response(Json{{"detail", detail}});
    response.status = error.status;
    return response;
}

http::Response data_reply(Json data) {
    return json_response(Json{{"data", std::move(data)}});
}

http::Response message_reply(std::string_view message) {
    return json_response(Json{{"message", message}});
}

std::string sanitize_ascii_filename(std::string_view file_name) {
    std::string out;
    out.reserve(file_name.size());
    // Builds the ASCII fallback name that stands between quotes in the header. Quotes and
    // backslashes would end or escape that quoted string, so they become underscores. For example
    // a"é.txt gives a__.txt: one underscore for the quote and one for the two bytes of é.
    for (std::size_t i = 0; i < file_name.size();) {
        auto byte = static_cast<unsigned char>(file_name[i]);
        if (byte < 0x80) {
            // Control characters would make the header invalid: they are dropped.
            if (byte < 0x20 || byte == 0x7f) {
            } else if (byte == '"' || byte == '\\') {
                out += '_';
            } else {
                out += char(byte);
            }
            ++i;
            continue;
        }
        // One "_" per character: skip the continuation bytes of a UTF-8 sequence.
        out += '_';
        ++i;
        // Continuation bytes have the form 10xxxxxx, which the mask 0xC0 reduces to 0x80. In é (C3
        // A9) the first byte wrote the underscore and A9 is skipped here. The bounds test comes
        // first, so a sequence cut off at the end is not read past.
        while (i < file_name.size() && (static_cast<unsigned char>(file_name[i]) & 0xC0) == 0x80)
            ++i;
    }
    return out;
}

std::string encode_rfc5987(std::string_view file_name) {
    // With letters and digits these marks are the characters RFC 5987 allows unencoded. The
    // apostrophe, percent sign and asterisk are left out because the syntax itself uses them.
    return http::percent_encode(file_name, "!#$&+-.^_`|~");
}

std::string file_download_response(std::string_view file_name) {
    // Both forms are sent: clients that know filename* prefer it and get the full name, others
    // fall back to the ASCII one.
    return "attachment; filename=\"" + sanitize_ascii_filename(file_name) +
           "\"; filename*=UTF-8''" + encode_rfc5987(file_name);
}

http::Response download_response(std::string_view file_name, std::string_view content_type,
                                 std::string bytes) {
    // The call with two arguments picks the local helper that sets the headers, so this is no
    // recursion. The bytes are moved in as text without a file.
    return download_response(file_name, content_type)
        .set_body(SpooledText{std::move(bytes), nullptr});
}

http::Response download_response(std::string_view file_name, std::string_view content_type,
                                 std::shared_ptr<SpoolFile> file) {
    return download_response(file_name, content_type).set_body(SpooledText{{}, std::move(file)});
}

}  // namespace tbn::api
