/*
 * Pins down the exact status, headers and body that the response builders give, calling them
 * directly with no router in between. JSON answers, error answers and download answers are each
 * compared as whole strings, so a change of spacing, wording or escaping fails here.
 */
#include "api/responses.h"

#include <gtest/gtest.h>

namespace tbn::api {
namespace {

std::string header(const http::Response& r, std::string_view name) {
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    return "<none>";
}

TEST(JsonResponse, KeepsKeyOrderAndIsCompact) {
    Json body;
    body["data"] = Json::array();
    body["total"] = 0;
    auto r = json_response(body);
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, R"({"data":[],"total":0})");
    EXPECT_EQ(header(r, "Content-Type"), "application/json");
}

TEST(JsonResponse, InvalidUtf8IsReplacedNotThrown) {
    // The literal is split because "\xffb" would be read as one hex escape.
    auto r = json_response(Json{{"data", std::string("a\xff"
                                                     "b")}});
    // The single bad byte becomes the three bytes of U+FFFD, and its neighbours stay.
    EXPECT_EQ(r.body,
              "{\"data\":\"a\xEF\xBF\xBD"
              "b\"}");
}

TEST(ApiErrorResponse, SendsOwnDetailExceptFor500) {
    auto not_found = api_error_response({404, "Template not found"});
    EXPECT_EQ(not_found.status, 404u);
    EXPECT_EQ(not_found.body, R"({"detail":"Template not found"})");
    EXPECT_EQ(api_error_response({403, "Insufficient permissions"}).body,
              R"({"detail":"Insufficient permissions"})");

    // Capturing has to start before the call, since the detail of a 500 goes to stderr while the
    // body gets a fixed text.
    testing::internal::CaptureStderr();
    auto internal = api_error_response({500, "Database error: disk I/O error"});
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(internal.status, 500u);
    EXPECT_EQ(internal.body, R"({"detail":"Internal server error, please try again later"})");
    EXPECT_EQ(logged, "[ERROR] 500 internal: Database error: disk I/O error\n");
}

TEST(ApiErrorResponse, DatabaseErrorsBecome500WithTheirText) {
    auto error = db_error(Error{"no such table: x"}).error();
    EXPECT_EQ(error.status, 500);
    EXPECT_EQ(error.detail, "Database error: no such table: x");
}

TEST(FileDownload, AsciiAndEncodedForms) {
    struct Case {
        std::string name, ascii, encoded;
    } cases[] = {
        {"monthly report.xlsx", "monthly report.xlsx", "monthly%20report.xlsx"},
        {"报表.xlsx", "__.xlsx", "%E6%8A%A5%E8%A1%A8.xlsx"},
        {"a\"b\\c.txt", "a_b_c.txt", "a%22b%5Cc.txt"},
        {"x(1);y.csv", "x(1);y.csv", "x%281%29%3By.csv"},
        {"", "", ""},
        {"a\r\nb.txt", "ab.txt", "a%0D%0Ab.txt"},
    };
    // The ASCII form puts one underscore per character, not per byte: "报表" gives two, but six
    // escapes in the encoded form. CR and LF vanish from the first and become %0D%0A in the
    // second, so neither can break the header line.
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_ascii_filename(c.name), c.ascii) << c.name;
        EXPECT_EQ(encode_rfc5987(c.name), c.encoded) << c.name;
        EXPECT_EQ(file_download_response(c.name),
                  "attachment; filename=\"" + c.ascii + "\"; filename*=UTF-8''" + c.encoded);
    }
}

TEST(FileDownload, DownloadAnswerCarriesTypeDispositionAndBytes) {
    // The explicit length keeps the bytes from the NUL on; without it the string would end after
    // four.
    auto r = download_response("r.csv", "text/csv", std::string("a,b\n\0x", 6));
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(header(r, "Content-Type"), "text/csv");
    EXPECT_EQ(header(r, "Content-Disposition"),
              "attachment; filename=\"r.csv\"; filename*=UTF-8''r.csv");
    EXPECT_EQ(r.body.size(), 6u);
}

}  // namespace
}  // namespace tbn::api
