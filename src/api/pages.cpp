/*
 * Serves pages, static files and the site icon from the embedded assets, and custom icons from
 * disk. The serve_ functions that return a handler bind their start-up values into it, so that a
 * request needs nothing else. A static path is checked for unsafe parts first, then tried as a
 * custom icon, and finally looked up among the embedded files; a miss there answers 404.
 */
#include "api/pages.h"

#include <string>

#include "api/privacy_page.h"
#include "api/responses.h"
#include "api/static_answer.h"
#include "assets/asset_content_type.h"
#include "assets/embedded_files.h"
#include "store/db.h"
#include "util/whole_file.h"

namespace tbn::api {
namespace {

constexpr std::string_view kCustomIconPrefix = "icons/custom_";

// A file read from disk or written per request: its type and nothing about caching.
http::Response file_response(std::string_view content_type, std::string bytes) {
    http::Response response;
    response.set_header("Content-Type", content_type);
    response.body = std::move(bytes);
    return response;
}

http::Response not_found(std::string detail) {
    return api_error_response(ApiError{404, std::move(detail)});
}

http::Response page_response(const http::Request& request, std::string_view file) {
    auto asset = assets::serve_embedded_asset("templates/" + std::string(file));
    if (!asset) return not_found("Page not found");
    return built_in_file_response(request, "text/html; charset=utf-8", asset->file,
                                  Versions::ignored);
}

// A name that could leave the folder or confuse the file system is refused before any disk
// access: separators, NUL and the other control characters.
bool is_plain_file_name(std::string_view name) {
    for (const char c : name) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and fall below 0x20;
        // the cast keeps non-ASCII names acceptable.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') return false;
    }
    return true;
}

// Uploaded files are not trusted to be harmless to open in the site's origin.
http::Response custom_icon_response(std::string_view name, std::string bytes) {
    http::Response response = file_response(assets::asset_content_type(name), std::move(bytes));
    // The sandbox directive and default-src 'none' keep an icon that can carry script, such as an
    // SVG, from running it when opened directly; inline styles still work.
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; style-src 'unsafe-inline'; sandbox");
    // Stops the browser from guessing another type than the one derived from the file name.
    response.set_header("X-Content-Type-Options", "nosniff");
    return response;
}

}  // namespace

http::Response serve_favicon(http::Request& request) {
    if (auto icon = assets::embedded_logo_file("favicon.ico")) {
        return built_in_file_response(request, "image/x-icon", *icon, Versions::ignored);
    }
    if (auto icon = assets::serve_embedded_asset("static/favicon.ico")) {
        return built_in_file_response(request, "image/x-icon", icon->file, Versions::ignored);
    }
    return not_found("File not found");
}

http::Response serve_unknown_page(http::Request&) {
    return not_found("Page not found");
}

http::Handler serve_privacy_page(PrivacyOperator values) {
    // The values are moved into the handler once and only read by each request, while the query
    // parameters are taken anew every time.
    return [values = std::move(values)](http::Request& request) {
        return file_response("text/html; charset=utf-8",
                             privacy_page_for_query(request.query_params(), values));
    };
}

http::Handler serve_page_file(std::string_view file) {
    // Copies the name into a string, because the handler outlives this call and the view's
    // characters may not.
    return
        [file = std::string(file)](http::Request& request) { return page_response(request, file); };
}

http::Response serve_static_tail(const http::Request& request, std::string_view tail,
                                 const std::filesystem::path& base) {
    // Applies to the whole tail, embedded files included, so even a harmless name such as
    // "a..b.css" answers 404.
    if (tail.find("..") != std::string_view::npos) return not_found("File not found");
    if (tail.starts_with(kCustomIconPrefix)) {
        // Only "icons/" is cut off, as "custom_" belongs to the file's name: "icons/custom_a.png"
        // leaves "custom_a.png". A further separator, as in "icons/custom_a/b.png", is refused
        // next.
        const std::string_view name = tail.substr(std::string_view("icons/").size());
        if (!is_plain_file_name(name)) return not_found("File not found");
        const std::filesystem::path path = base / "icons" / std::string(name);
        // The error_code overload reports a missing file without throwing. Such a request goes on
        // to the embedded files below, whereas a file whose metadata reads but whose content does
        // not answers 500.
        std::error_code ec;
        (void)std::filesystem::status(path, ec);  // only whether the metadata reads
        if (!ec) {
            auto bytes = read_whole_file(path);
            if (!bytes)
                return api_error_response(ApiError{500, "I/O error: " + bytes.error().message});
            return custom_icon_response(name, std::move(*bytes));
        }
    }
    auto asset = assets::serve_embedded_asset("static/" + std::string(tail));
    if (!asset) return not_found("File not found");
    return built_in_file_response(request, asset->content_type, asset->file, Versions::honoured);
}

http::Handler serve_static(std::filesystem::path base) {
    return [base = std::move(base)](http::Request& request) {
        return serve_static_tail(request, request.param("tail"), base);
    };
}

}  // namespace tbn::api
