/*
 * Feeds hand-built multipart bodies to read_upload_form and checks the form or the error that
 * comes back. Parts with a filename supply the file name and data, and the others become text
 * fields. Bad input ends in an error with an HTTP status, such as 400 for a wrong content type and
 * 413 for too many parts.
 */
#include "api/upload_form.h"

#include <gtest/gtest.h>

#include "http/multipart.h"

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

// The delimiter is written for boundary B, which must match the default content type above; the
// caller adds the closing --B--.
std::string part(const std::string& disposition, const std::string& data) {
    return "--B\r\nContent-Disposition: form-data; " + disposition + "\r\n\r\n" + data + "\r\n";
}

TEST(UploadForm, FieldsFilePartsAndRepeats) {
    auto form = read_upload_form(multipart_request(
        part("name=\"a\"", "1") + part("name=\"file\"; filename=\"x.xlsx\"", "first") +
        part("name=\"b\"", "bad\xff") + part("name=\"name\"; filename=\"y.docx\"", "second") +
        part("name=\"a\"", "2") + "--B--\r\n"));
    ASSERT_TRUE(form);
    // The later file part replaces the earlier one, whatever their names. The repeated "a" keeps
    // its first place in the list and takes its last value.
    EXPECT_EQ(form->file_name, "y.docx");
    EXPECT_EQ(form->file_data, "second");
    ASSERT_EQ(form->fields.size(), 2u);
    EXPECT_EQ(form->fields[0], (std::pair<std::string, std::string>{"a", "2"}));
    EXPECT_EQ(form->fields[1].second, "bad\xEF\xBF\xBD");
    // A part with a filename is no field, even when it is called "name".
    EXPECT_EQ(form->field("name"), nullptr);
}

TEST(UploadForm, EmptyFileNameAndEmptyFile) {
    auto form = read_upload_form(
        multipart_request(part("name=\"f\"; filename=\"\"", "bytes") + "--B--\r\n"));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->file_name, "");
    EXPECT_EQ(form->file_data, "bytes");
    auto empty = read_upload_form(
        multipart_request(part("name=\"f\"; filename=\"e.txt\"", "") + "--B--\r\n"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->file_name, "e.txt");
    EXPECT_EQ(empty->file_data, "");
}

TEST(UploadForm, ParserErrorsAre400) {
    auto json = read_upload_form(multipart_request("{}", "application/json"));
    ASSERT_FALSE(json);
    EXPECT_EQ(json.error().status, 400);
    EXPECT_EQ(json.error().detail, "ContentTypeIncompatible");
    // The closing delimiter is missing, so the form cannot be known to be whole.
    auto cut = read_upload_form(multipart_request(part("name=\"a\"", "1")));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().detail, "Multipart stream is incomplete");
}

TEST(UploadForm, PartsPastTheCapAre413) {
    std::string at_cap;
    for (std::size_t i = 0; i < http::kMaxMultipartParts; ++i) {
        at_cap += part("name=\"f" + std::to_string(i) + "\"", "v");
    }
    auto full = read_upload_form(multipart_request(at_cap + "--B--\r\n"));
    ASSERT_TRUE(full) << full.error().detail;
    EXPECT_EQ(full->fields.size(), http::kMaxMultipartParts);
    EXPECT_EQ(*full->field("f999"), "v");

    // One part more is refused even with empty data: the limit counts parts, not bytes.
    auto over = read_upload_form(multipart_request(at_cap + part("name=\"x\"", "") + "--B--\r\n"));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().status, 413);
    EXPECT_EQ(over.error().detail, "Too many parts in the form (at most 1000)");
}

}  // namespace
}  // namespace tbn::api
