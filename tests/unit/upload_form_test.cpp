#include "api/upload_form.h"

#include <gtest/gtest.h>

namespace tbn::api {
namespace {

http::Request multipart_request(const std::string& body,
                                std::string type = "multipart/form-data; boundary=B") {
    http::Request r;
    r.method = "POST";
    r.headers = {{"content-type", std::move(type)}};
    r.body = body;
    return r;
}

std::string part(const std::string& disposition, const std::string& data) {
    return "--B\r\nContent-Disposition: form-data; " + disposition + "\r\n\r\n" + data + "\r\n";
}

TEST(UploadForm, FieldsFilePartsAndRepeats) {
    auto form = read_upload_form(multipart_request(
        part("name=\"a\"", "1") + part("name=\"file\"; filename=\"x.xlsx\"", "first") +
        part("name=\"b\"", "bad\xff") + part("name=\"name\"; filename=\"y.docx\"", "second") +
        part("name=\"a\"", "2") + "--B--\r\n"));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->file_name, "y.docx");
    EXPECT_EQ(form->file_data, "second");
    ASSERT_EQ(form->fields.size(), 2u);
    EXPECT_EQ(form->fields[0], (std::pair<std::string, std::string>{"a", "2"}));
    EXPECT_EQ(form->fields[1].second, "bad\xEF\xBF\xBD");
    EXPECT_EQ(form->field("name"), nullptr);
}

TEST(UploadForm, EmptyFileNameAndEmptyFile) {
    auto form = read_upload_form(multipart_request(part("name=\"f\"; filename=\"\"", "bytes") + "--B--\r\n"));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->file_name, "");
    EXPECT_EQ(form->file_data, "bytes");
    auto empty = read_upload_form(multipart_request(part("name=\"f\"; filename=\"e.txt\"", "") + "--B--\r\n"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->file_name, "e.txt");
    EXPECT_EQ(empty->file_data, "");
}

TEST(UploadForm, ParserErrorsAre400) {
    auto json = read_upload_form(multipart_request("{}", "application/json"));
    ASSERT_FALSE(json);
    EXPECT_EQ(json.error().status, 400);
    EXPECT_EQ(json.error().detail, "ContentTypeIncompatible");
    auto cut = read_upload_form(multipart_request(part("name=\"a\"", "1")));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().detail, "Multipart stream is incomplete");
}

}  // namespace
}  // namespace tbn::api
