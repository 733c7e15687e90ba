#include <gtest/gtest.h>

#include "http/multipart.h"

namespace tbn::http {
namespace {

constexpr std::string_view form_type = "multipart/form-data; boundary=XyZ";

std::string part(std::string_view headers, std::string_view data) {
    return "--XyZ\r\n" + std::string(headers) + "\r\n\r\n" + std::string(data) + "\r\n";
}

const std::string closing = "--XyZ--\r\n";

TEST(Multipart, ReadsFilePartAndFields) {
    const std::string bytes("PK\x03\x04\r\n--Xy\0binary", 17);
    std::string body =
        part("Content-Disposition: form-data; name=\"description\"", "monthly\r\nsales") +
        part(
            "Content-Disposition: form-data; name=\"file\"; filename=\"r 1.xlsx\"\r\n"
            "Content-Type: application/vnd.ms-excel",
            bytes) +
        part("content-disposition: form-data; name=group_id", "") + closing;
    auto form = parse_multipart(form_type, body);
    ASSERT_TRUE(form) << form.error().message;
    ASSERT_EQ(form->parts.size(), 3u);
    EXPECT_EQ(form->parts[0].name, "description");
    EXPECT_EQ(form->parts[0].data, "monthly\r\nsales");
    EXPECT_FALSE(form->parts[0].filename);
    const MultipartPart* file = form->find("file");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->filename, "r 1.xlsx");
    EXPECT_EQ(file->content_type, "application/vnd.ms-excel");
    EXPECT_EQ(file->data, bytes);
    EXPECT_EQ(form->parts[2].name, "group_id");
    EXPECT_EQ(form->parts[2].data, "");
    EXPECT_EQ(form->find("missing"), nullptr);
}

TEST(Multipart, BoundaryQuotedOrNotAndPreambleEpilogue) {
    std::string body = "preamble text\r\n" +
                       part("Content-Disposition: form-data; name=\"a\"", "1") + closing +
                       "epilogue";
    for (std::string_view type :
         {"multipart/form-data; boundary=XyZ", "Multipart/Form-Data;boundary=\"XyZ\"",
          "multipart/form-data; charset=utf-8; BOUNDARY=XyZ"}) {
        auto form = parse_multipart(type, body);
        ASSERT_TRUE(form) << type << ": " << form.error().message;
        ASSERT_EQ(form->parts.size(), 1u);
        EXPECT_EQ(form->parts[0].data, "1");
    }
}

TEST(Multipart, FileNamesKeepTheirForm) {
    struct Case {
        const char* disposition;
        const char* filename;
    } cases[] = {
        {"form-data; name=\"f\"; filename=\"\"", ""},
        {"form-data; name=\"f\"; filename=\"a;b.txt\"", "a;b.txt"},
        {"form-data; name=\"f\"; filename=\"say \\\"hi\\\".txt\"", "say \"hi\".txt"},
        {"form-data; name=\"f\"; filename=\"C:\\dir\\x.txt\"", "C:\\dir\\x.txt"},
        {"form-data; name=\"f\"; filename*=UTF-8''x.txt; filename=\"plain.txt\"", "plain.txt"},
    };
    for (const Case& c : cases) {
        auto form = parse_multipart(
            form_type, part(std::string("Content-Disposition: ") + c.disposition, "x") + closing);
        ASSERT_TRUE(form) << c.disposition << ": " << form.error().message;
        EXPECT_EQ(form->parts[0].filename, c.filename) << c.disposition;
    }
}

TEST(Multipart, MalformedBodiesGiveTheirError) {
    const std::string field = part("Content-Disposition: form-data; name=\"a\"", "1");
    struct Case {
        std::string_view content_type;
        std::string body;
        std::string_view error;
    } cases[] = {
        {"", field + closing, "Could not find Content-Type header"},
        {"garbage", field + closing, "Could not parse Content-Type header"},
        {"application/json", "{}", "ContentTypeIncompatible"},
        {"multipart/form-data", field + closing, "Multipart boundary is not found"},
        {"multipart/form-data; boundary=\"\"", field + closing, "Multipart boundary is not found"},
        {form_type, field, "Multipart stream is incomplete"},
        {form_type, field + "--XyZ", "Multipart stream is incomplete"},
        {form_type, "", "Multipart stream is incomplete"},
        {form_type, "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n",
         "Multipart stream is incomplete"},
        {form_type, "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nno end",
         "Multipart stream is incomplete"},
        {form_type, part("Content-Type: text/plain", "1") + closing,
         "Content-Disposition header was not found when parsing a \"form-data\" field"},
        {form_type, part("Content-Disposition: attachment; name=\"a\"", "1") + closing,
         "Content-Disposition header was not found when parsing a \"form-data\" field"},
        {form_type,
         part("Content-Disposition: form-data; name=\"a\"\r\nContent-Type: multipart/mixed; "
              "boundary=q",
              "") +
             closing,
         "Nested multipart is not supported"},
        {form_type,
         part("Content-Disposition: form-data; name=\"a\"\r\nno colon here", "1") + closing,
         "Error during field parsing"},
        {form_type, part("Content-Disposition: form-data; name=\"a", "1") + closing,
         "Error during field parsing"},
    };
    for (const Case& c : cases) {
        auto form = parse_multipart(c.content_type, c.body);
        ASSERT_FALSE(form) << c.content_type << " | " << c.body;
        EXPECT_EQ(form.error().message, c.error) << c.content_type << " | " << c.body;
    }
}

TEST(Multipart, StopsAtThePartCap) {
    std::string body;
    for (std::size_t i = 0; i <= kMaxMultipartParts; ++i) {
        body += part("Content-Disposition: form-data; name=a", "x");
    }
    // Refused as soon as the part past the cap begins, even though the body never closes.
    auto form = parse_multipart(form_type, body);
    ASSERT_FALSE(form);
    EXPECT_TRUE(form.error().too_many_parts);
    EXPECT_EQ(form.error().message, "Too many parts in the form (at most 1000)");
    auto malformed = parse_multipart(form_type, "--XyZ\r\nbroken");
    ASSERT_FALSE(malformed);
    EXPECT_FALSE(malformed.error().too_many_parts);
}

TEST(Multipart, PartWithoutNameHasTheEmptyName) {
    auto form = parse_multipart(form_type, part("Content-Disposition: form-data", "1") + closing);
    ASSERT_TRUE(form) << form.error().message;
    ASSERT_EQ(form->parts.size(), 1u);
    EXPECT_EQ(form->parts[0].name, "");
    EXPECT_EQ(form->parts[0].data, "1");
}

TEST(Multipart, NoPartsIsAnEmptyForm) {
    auto form = parse_multipart(form_type, closing);
    ASSERT_TRUE(form) << form.error().message;
    EXPECT_TRUE(form->parts.empty());
}

}  // namespace
}  // namespace tbn::http
