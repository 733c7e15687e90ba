/*
 * Maps a file name to its content type, first by template kind and, for the text kind, by suffix,
 * and builds the download path of an output.
 */
#include "api/content_types.h"

#include <fmt/format.h>

#include "http/request.h"
#include "util/ascii_text.h"
#include "util/template_kind.h"

namespace tbn::api {
std::string_view content_type_for_file(std::string_view file_name) {
    switch (template_kind_of(file_name)) {
        case TemplateKind::Word:
            return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
        case TemplateKind::Text: return output_content_type(file_name);
        case TemplateKind::Excel: break;
    }
    return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
}

std::string_view output_content_type(std::string_view file_name) {
    // Both ".html" and ".htm" are needed, as "a.html" does not end with ".htm". No suffix is the
    // end of another, so the order is free.
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".csv", "text/csv; charset=utf-8"},        {".json", "application/json; charset=utf-8"},
        {".xml", "application/xml; charset=utf-8"}, {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
    };
    for (const auto& [suffix, type] : kTypes) {
        if (iends_with(file_name, suffix)) return type;
    }
    return "text/plain; charset=utf-8";
}

std::string report_download_url(std::string_view file_name) {
    // Encoding turns "a b.csv" into "a%20b.csv", and a slash in a name into %2F, which adds no
    // path segment.
    return "/api/reports/download/" + http::percent_encode(file_name);
}

}  // namespace tbn::api
