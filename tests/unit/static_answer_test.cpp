/*
 * Checks how a file built into the program is answered over HTTP: which form is sent, under which
 * tag, and how long it may be cached. Each case builds a request from a query and headers, passes
 * it to the response function with one of two sample files, and compares status, headers and body.
 * The two files differ in having a gzip form or not, which decides whether encoding can play a
 * part.
 */
#include "api/static_answer.h"

#include <gtest/gtest.h>

namespace tbn::api {
namespace {

// Expected when a non-empty v is in the query and versions are honoured; the age is one year in
// seconds.
constexpr std::string_view kYear = "public, max-age=31536000, immutable";

// The gzip form need not be real here: the answer only chooses between the two views.
constexpr assets::EmbeddedFile kScript{"static/js/a.js", "plain bytes", "packed", "d1"};
// Without a gzip form the plain bytes are sent even to a client that accepts gzip, and no Vary
// header is expected.
constexpr assets::EmbeddedFile kFont{"static/webfonts/a.woff2", "font bytes", {}, "f2"};

// Method and path are the same for both sample files, so a case differs in its query and headers
// alone.
http::Request request_of(std::string_view query, http::Fields headers) {
    http::Request request;
    request.method = "GET";
    request.path = "/static/js/a.js";
    request.query_string = query;
    request.headers = std::move(headers);
    return request;
}

// Gives the first header whose name matches regardless of case, or no value, so that absence can
// be compared as well.
std::optional<std::string> header_of(const http::Response& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (iequals(key, name)) return value;
    }
    return std::nullopt;
}

TEST(BuiltInFileResponse, FormTagAndFreshnessByRequest) {
    using Headers = http::Fields;
    // An absent encoding means the header must be missing, not empty.
    struct Case {
        std::string_view name;
        const assets::EmbeddedFile* file;
        std::string_view query;
        Headers headers;
        unsigned status;
        std::optional<std::string_view> body;  // the view sent; none for a 304
        std::optional<std::string> encoding;
        std::string etag;
        std::string_view caching;
        // Cases that leave this out run with versions honoured.
        Versions versions = Versions::honoured;
    };
    // The gzip form has its own tag, the digest with -gz added, because one tag must not stand for
    // two different bodies. A client that holds "d1" and now accepts gzip therefore gets a full
    // 200. A weak tag with W/ still matches, and so does *. Refusing gzip with q=0 counts as not
    // accepting it, and repeated accept-encoding lines are read together.
    const Case cases[] = {
        {"plain", &kScript, "", {}, 200, kScript.bytes, {}, "\"d1\"", "no-cache"},
        {"gzip asked",
         &kScript,
         "",
         {{"accept-encoding", "gzip, br"}},
         200,
         kScript.gzip,
         "gzip",
         "\"d1-gz\"",
         "no-cache"},
        {"gzip refused",
         &kScript,
         "",
         {{"accept-encoding", "gzip;q=0, br"}},
         200,
         kScript.bytes,
         {},
         "\"d1\"",
         "no-cache"},
        {"gzip on a second line",
         &kScript,
         "",
         {{"accept-encoding", "br"}, {"accept-encoding", "gzip"}},
         200,
         kScript.gzip,
         "gzip",
         "\"d1-gz\"",
         "no-cache"},
        {"versioned", &kScript, "v=21", {}, 200, kScript.bytes, {}, "\"d1\"", kYear},
        {"versioned among others",
         &kScript,
         "a=1&v=3",
         {},
         200,
         kScript.bytes,
         {},
         "\"d1\"",
         kYear},
        {"empty version", &kScript, "v=", {}, 200, kScript.bytes, {}, "\"d1\"", "no-cache"},
        {"version where none is honoured",
         &kScript,
         "v=21",
         {},
         200,
         kScript.bytes,
         {},
         "\"d1\"",
         "no-cache",
         Versions::ignored},
        {"current copy where no version is honoured",
         &kScript,
         "tab=roles&v=2",
         {{"accept-encoding", "gzip"}, {"if-none-match", "\"d1-gz\""}},
         304,
         {},
         {},
         "\"d1-gz\"",
         "no-cache",
         Versions::ignored},
        {"other query", &kScript, "x=1", {}, 200, kScript.bytes, {}, "\"d1\"", "no-cache"},
        {"current copy",
         &kScript,
         "",
         {{"if-none-match", "\"d1\""}},
         304,
         {},
         {},
         "\"d1\"",
         "no-cache"},
        {"current gzip copy",
         &kScript,
         "v=2",
         {{"accept-encoding", "gzip"}, {"if-none-match", "W/\"d1-gz\""}},
         304,
         {},
         {},
         "\"d1-gz\"",
         kYear},
        {"copy of the other form",
         &kScript,
         "",
         {{"accept-encoding", "gzip"}, {"if-none-match", "\"d1\""}},
         200,
         kScript.gzip,
         "gzip",
         "\"d1-gz\"",
         "no-cache"},
        {"stale copy",
         &kScript,
         "",
         {{"if-none-match", "\"d0\""}},
         200,
         kScript.bytes,
         {},
         "\"d1\"",
         "no-cache"},
        {"any copy", &kScript, "", {{"if-none-match", "*"}}, 304, {}, {}, "\"d1\"", "no-cache"},
        {"no gzip form",
         &kFont,
         "",
         {{"accept-encoding", "gzip"}},
         200,
         kFont.bytes,
         {},
         "\"f2\"",
         "no-cache"},
    };
    for (const auto& c : cases) {
        const auto request = request_of(c.query, c.headers);
        const auto response = built_in_file_response(request, "text/x-test", *c.file, c.versions);
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(header_of(response, "content-encoding"), c.encoding) << c.name;
        EXPECT_EQ(header_of(response, "etag"), c.etag) << c.name;
        EXPECT_EQ(header_of(response, "cache-control"), c.caching) << c.name;
        // Vary depends on the file, not on the form sent: it is also expected on plain and 304
        // answers, so that a shared cache keeps the two forms apart.
        EXPECT_EQ(header_of(response, "vary"), c.file->gzip.empty()
                                                   ? std::nullopt
                                                   : std::optional<std::string>("Accept-Encoding"))
            << c.name;
        // The bytes travel in lasting_body, so the ordinary body stays empty even for a 200.
        EXPECT_TRUE(response.body.empty()) << c.name;
        // A 304 carries neither content nor a content type; the remaining checks apply to answers
        // with a body.
        if (!c.body) {
            EXPECT_FALSE(response.lasting_body) << c.name;
            EXPECT_FALSE(header_of(response, "content-type")) << c.name;
            continue;
        }
        EXPECT_EQ(header_of(response, "content-type"), "text/x-test") << c.name;
        // The test must stop here if there is no body, since the next lines dereference it.
        ASSERT_TRUE(response.lasting_body) << c.name;
        // Sent from the built-in bytes themselves, never from a copy.
        EXPECT_EQ(response.lasting_body->data(), c.body->data()) << c.name;
        EXPECT_EQ(response.lasting_body->size(), c.body->size()) << c.name;
    }
}

}  // namespace
}  // namespace tbn::api
