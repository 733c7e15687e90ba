/*
 * Checks how a request body becomes Json or an ApiError, and what a client is answered when a
 * handler throws. The body tests build text, put it into a bare request and call parse_json_body
 * directly; the handler test sends requests through a router backed by an in-memory database. No
 * socket is opened in either case.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "api/handler.h"
#include "store/db.h"

namespace tbn::api {
namespace {

// Builds `depth` containers around `inner`: nested('{', '}', 2) gives {"k":{"k":1}}. The default
// inner is a number and adds no level, but a container passed as inner adds its own.
std::string nested(char open, char close, int depth, std::string_view inner = "1") {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open == '{' ? std::string("{\"k\":") : "[";
    text += inner;
    text.append(static_cast<std::size_t>(depth), close);
    return text;
}

std::expected<Json, ApiError> parse(std::string body) {
    http::Request request;
    request.body = std::move(body);
    return parse_json_body(request);
}

// Numbers such as 1e400 are well formed but too large for a double, and must be refused rather
// than read as infinity. Only the start of the detail is compared, since the rest is the reader's
// own wording.
TEST(JsonBody, EveryBodyErrorIs400WithTheReadersText) {
    struct Case {
        std::string body;
        std::string detail_start;
    } cases[] = {
        {"1e999999", "Invalid JSON body: "},   {R"({"a":-1e999999})", "Invalid JSON body: "},
        {"[1e400, 2]", "Invalid JSON body: "}, {"{\"a\":", "Invalid JSON body: "},
        {"", "Invalid JSON body: "},
    };
    for (const auto& c : cases) {
        auto parsed = parse(c.body);
        ASSERT_FALSE(parsed.has_value()) << c.body.substr(0, 40);
        EXPECT_EQ(parsed.error().status, 400) << c.body.substr(0, 40);
        EXPECT_TRUE(parsed.error().detail.starts_with(c.detail_start))
            << c.body.substr(0, 40) << " gave " << parsed.error().detail;
    }
}

// The limit of 256 counts arrays and objects together, so 128 of one around 128 of the other just
// fits.
TEST(JsonBody, ArraysAndObjectsNestTheSameDepth) {
    for (const auto& body : {nested('[', ']', 256), nested('{', '}', 256),
                             nested('[', ']', 128, nested('{', '}', 128)), std::string("1e308")}) {
        auto parsed = parse(body);
        EXPECT_TRUE(parsed.has_value())
            << body.substr(0, 40) << " gave " << (parsed ? "" : parsed.error().detail);
    }
    // Each body here is 257 levels deep; in the last two the innermost container is empty and
    // still counts.
    for (const auto& body :
         {nested('[', ']', 257), nested('{', '}', 257), "[" + nested('{', '}', 256) + "]",
          nested('{', '}', 256, "[]"), nested('[', ']', 256, "{}")}) {
        auto parsed = parse(body);
        ASSERT_FALSE(parsed.has_value()) << body.substr(0, 40);
        EXPECT_EQ(parsed.error().status, 400);
        EXPECT_EQ(parsed.error().detail, "JSON nesting is too deep") << body.substr(0, 40);
    }
}

TEST(ApiRoutes, AnExceptionInAHandlerIsAnswered500) {
    http::Router router;
    auto state = std::make_shared<AppState>(store::open_config_db(":memory:"));
    ApiScope scope(router.root(), state);
    scope.get("/throws",
              [](AppState&, http::Request&) -> ApiResult { throw std::runtime_error("boom"); });
    // An int is not a std::exception, so a handler guard that caught only that type would let this
    // one through.
    scope.get("/throws-other", [](AppState&, http::Request&) -> ApiResult { throw 7; });
    for (const char* path : {"/throws", "/throws-other"}) {
        http::Request request;
        request.method = "GET";
        request.path = path;
        // Capture has to start before the request is routed, because the method and path go to
        // stderr while the client sees only the fixed text.
        testing::internal::CaptureStderr();
        const auto answer = router.route(request);
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer.status, 500u) << path;
        EXPECT_EQ(answer.body, R"({"detail":"Internal server error, please try again later"})");
        EXPECT_NE(logged.find("GET " + std::string(path)), std::string::npos) << logged;
    }
}

}  // namespace
}  // namespace tbn::api
