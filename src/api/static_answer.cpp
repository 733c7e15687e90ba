/*
 * Chooses between a 304 and a full answer for a built-in file, and between its gzip and plain
 * form. The form is settled first, because the entity tag, the comparison with the client's copy
 * and the body depend on it.
 */
#include "api/static_answer.h"

#include <string>

#include "http/negotiation.h"

namespace tbn::api {
namespace {

constexpr std::string_view kVersionedCaching = "public, max-age=31536000, immutable";
// Stored, but asked about again before each use: the entity tag makes that cheap.
constexpr std::string_view kCheckedCaching = "no-cache";

bool is_versioned(const http::Request& request, Versions versions) {
    if (versions == Versions::ignored) return false;
    const auto version = request.query("v");
    return version && !version->empty();
}

// The forms differ in bytes, so each has its own tag.
std::string entity_tag(const assets::EmbeddedFile& file, bool gzip) {
    // The quotes belong to the tag: digest abc gives "abc" plain and "abc-gz" compressed.
    std::string tag = "\"";
    tag += file.digest;
    if (gzip) tag += "-gz";
    return tag += '"';
}

}  // namespace

http::Response built_in_file_response(const http::Request& request, std::string_view content_type,
                                      const assets::EmbeddedFile& file, Versions versions) {
    const bool gzip =
        !file.gzip.empty() && http::accepts_gzip(http::joined_header(request, "accept-encoding"));
    const std::string tag = entity_tag(file, gzip);
    http::Response response;
    const bool current = http::none_match_lists(http::joined_header(request, "if-none-match"), tag);
    if (current) {
        response.status = 304;
    } else {
        response.set_header("Content-Type", content_type);
        if (gzip) response.set_header("Content-Encoding", "gzip");
        response.lasting_body = gzip ? file.gzip : file.bytes;
    }
    // Set on a 304 too, so the client's stored copy gets its freshness renewed.
    response.set_header("Cache-Control",
                        is_versioned(request, versions) ? kVersionedCaching : kCheckedCaching);
    response.set_header("ETag", tag);
    // Sent with the plain form as well, or a shared cache could give one client's form to another
    // that cannot read it.
    if (!file.gzip.empty()) response.set_header("Vary", "Accept-Encoding");
    return response;
}

}  // namespace tbn::api
