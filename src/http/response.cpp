/*
 * Fills in a Response; both setters return the object they were called on, so calls can be
 * chained.
 */
#include "http/response.h"

namespace tbn::http {

Response& Response::set_header(std::string_view name, std::string_view value) {
    for (auto& [key, old] : headers) {
        if (iequals(key, name)) {
            // The key keeps its first spelling; only the value changes.
            old = value;
            return *this;
        }
    }
    headers.emplace_back(name, value);
    return *this;
}

Response& Response::set_body(SpooledText spooled) {
    body = std::move(spooled.text);
    body_file = std::move(spooled.file);
    return *this;
}

Response empty_response(unsigned status) {
    Response response;
    response.status = status;
    return response;
}

}  // namespace tbn::http
