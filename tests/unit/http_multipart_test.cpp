/*
 * Checks the multipart/form-data parser on bodies held in memory and on bodies read from a file.
 * Bodies are built from `part` and `closing`, which share the boundary named in `form_type`. The
 * in-memory tests fix the accepted syntax, the exact error messages and the part cap. The file
 * tests then take the in-memory result as the reference: the same body is written to a temporary
 * file, parsed from there, and both outcomes must agree, errors included. The last test covers
 * limits that are checked only for the file reader.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "http/multipart.h"

namespace tbn::http {
namespace {

constexpr std::string_view form_type = "multipart/form-data; boundary=XyZ";

// The line break after the data belongs to the delimiter that follows, not to the data, so a part
// built with "1" must read back as "1". The boundary is spelled out here and in `closing`, and
// must match `form_type`.
std::string part(std::string_view headers, std::string_view data) {
    return "--XyZ\r\n" + std::string(headers) + "\r\n\r\n" + std::string(data) + "\r\n";
}

const std::string closing = "--XyZ--\r\n";

TEST(Multipart, ReadsFilePartAndFields) {
    // The explicit length of 17 keeps the zero byte and what follows it. The bytes also hold a
    // line break and "--Xy", the start of a delimiter that breaks off before its last letter,
    // which must stay data.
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
    // `find` gives a pointer to the part with that name, or null when there is none, so it is
    // asserted before use.
    const MultipartPart* file = form->find("file");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->filename, "r 1.xlsx");
    EXPECT_EQ(file->content_type, "application/vnd.ms-excel");
    EXPECT_EQ(file->data, bytes);
    EXPECT_EQ(form->parts[2].name, "group_id");
    EXPECT_EQ(form->parts[2].data, "");
    EXPECT_EQ(form->find("missing"), nullptr);
}

// Text before the first delimiter and after the closing one is ignored. The media type and the
// parameter name match in either case, and the boundary may be quoted or come after another
// parameter; its value reads the same each time.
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

// An empty file name is still a file name: the comparison holds only if the optional has a value.
// A semicolon inside quotes does not end the parameter, and a backslash is dropped before a quote
// but kept elsewhere, so C:\dir\x.txt survives whole. The plain `filename` is taken even when
// `filename*` comes first.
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

// The messages are compared in full, so rewording one in the parser fails here. A missing boundary
// and an empty one share a message, as do an absent Content-Disposition and one that is not
// form-data. A body cut off in its headers, in its data or before the closing dashes is incomplete
// in each case.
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
    // The `<=` builds one part more than the cap. With the cap of 1000 that the message names, the
    // body has 1001 parts.
    for (std::size_t i = 0; i <= kMaxMultipartParts; ++i) {
        body += part("Content-Disposition: form-data; name=a", "x");
    }
    // Refused as soon as the part past the cap begins, even though the body never closes.
    auto form = parse_multipart(form_type, body);
    ASSERT_FALSE(form);
    EXPECT_TRUE(form.error().too_many_parts);
    EXPECT_EQ(form.error().message, "Too many parts in the form (at most 1000)");
    // An ordinary syntax error must leave the flag unset, since the flag is what tells a limit
    // from a malformed body.
    auto malformed = parse_multipart(form_type, "--XyZ\r\nbroken");
    ASSERT_FALSE(malformed);
    EXPECT_FALSE(malformed.error().too_many_parts);
}

// A form-data part without a name is accepted, unlike one without the form-data disposition, which
// is an error.
TEST(Multipart, PartWithoutNameHasTheEmptyName) {
    auto form = parse_multipart(form_type, part("Content-Disposition: form-data", "1") + closing);
    ASSERT_TRUE(form) << form.error().message;
    ASSERT_EQ(form->parts.size(), 1u);
    EXPECT_EQ(form->parts[0].name, "");
    EXPECT_EQ(form->parts[0].data, "1");
}

// The closing delimiter alone is a complete form with no parts, whereas an empty body is refused
// as incomplete.
TEST(Multipart, NoPartsIsAnEmptyForm) {
    auto form = parse_multipart(form_type, closing);
    ASSERT_TRUE(form) << form.error().message;
    EXPECT_TRUE(form->parts.empty());
}

// The form read from a file of `body` with every file part's bytes read back from the file, so
// that it compares with the form read from memory.
std::expected<MultipartForm, MultipartError> parse_through_file(
    std::string_view content_type, const std::string& body,
    std::size_t memory_limit = std::size_t(-1)) {
    // A random number in the name keeps test processes running at the same time from sharing a
    // file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("multipart_test_" + std::to_string(std::random_device{}()));
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is parsed. Binary mode keeps the line breaks as they are on platforms that
    // would translate them.
    std::ofstream(path, std::ios::binary) << body;
    auto form = parse_multipart_file(content_type, path, memory_limit);
    std::filesystem::remove(path);
    if (!form) return form;
    for (MultipartPart& part : form->parts) {
        // Parts with a file name stay in the file and carry only an offset and a size; the other
        // parts bring their data with them.
        EXPECT_EQ(part.in_body_file, part.filename.has_value()) << part.name;
        if (!part.in_body_file) continue;
        EXPECT_EQ(part.data, "") << part.name;
        // The file is already removed, so the bytes are cut from `body`, which has the same
        // content. A wrong offset or size therefore shows up as different data in the comparison.
        part.data = body.substr(part.file_offset, part.file_size);
    }
    return form;
}

void expect_same_forms(std::string_view content_type, const std::string& body,
                       const std::string& what) {
    auto in_memory = parse_multipart(content_type, body);
    auto from_file = parse_through_file(content_type, body);
    // Both must succeed or both must fail, because the lines below read the error, or the parts,
    // of both.
    ASSERT_EQ(in_memory.has_value(), from_file.has_value()) << what;
    if (!in_memory) {
        EXPECT_EQ(from_file.error().message, in_memory.error().message) << what;
        EXPECT_EQ(from_file.error().too_many_parts, in_memory.error().too_many_parts) << what;
        return;
    }
    ASSERT_EQ(from_file->parts.size(), in_memory->parts.size()) << what;
    for (std::size_t i = 0; i < in_memory->parts.size(); ++i) {
        const MultipartPart& a = in_memory->parts[i];
        const MultipartPart& b = from_file->parts[i];
        EXPECT_EQ(b.name, a.name) << what;
        EXPECT_EQ(b.filename, a.filename) << what;
        EXPECT_EQ(b.content_type, a.content_type) << what;
        EXPECT_EQ(b.data.size(), a.data.size()) << what << " part " << i;
        // The sizes are compared on their own first, and the bytes inside EXPECT_TRUE, so that a
        // mismatch does not print a part of a mebibyte.
        EXPECT_TRUE(b.data == a.data) << what << " part " << i;
    }
}

TEST(MultipartFile, ReadsAsTheBodyInMemoryDoes) {
    const std::string file_headers =
        "Content-Disposition: form-data; name=\"file\"; filename=\"a.apk\"\r\n"
        "Content-Type: application/octet-stream";
    const std::string field = part("Content-Disposition: form-data; name=\"a\"", "1");
    std::vector<std::pair<std::string, std::string>> bodies = {
        {"fields and a file", field + part(file_headers, std::string("PK\0\r\n--Xy", 10)) +
                                  part("Content-Disposition: form-data; name=b", "") + closing},
        {"preamble and epilogue", "preamble\r\n" + field + closing + "epilogue"},
        {"no closing delimiter", field},
        {"unterminated headers", "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n"},
        {"bad header line", part("Content-Disposition: form-data\r\nno colon", "1") + closing},
        {"empty", ""},
        {"only the closing delimiter", closing},
    };
    // The delimiter after a file falls across the reader's 1 MiB windows at every offset.
    std::mt19937 random(3);
    // Each round makes the file one byte shorter and so moves the delimiter after it by one. The
    // delimiter with its leading line break is seven bytes, fewer than the twelve shifts. The
    // fixed seed gives the same bytes on each run.
    for (std::size_t shift = 0; shift < 12; ++shift) {
        std::string bytes((1 << 20) - shift, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        bodies.emplace_back("window shift " + std::to_string(shift),
                            part(file_headers, bytes) + field + closing);
    }
    std::string many;
    for (std::size_t i = 0; i <= kMaxMultipartParts; ++i)
        many += part("Content-Disposition: form-data; name=a", "x");
    bodies.emplace_back("past the part cap", many);
    for (const auto& [what, body] : bodies) expect_same_forms(form_type, body, what);
    // A content type that is not a form must give the same error by both ways.
    expect_same_forms("application/json", "{}", "not a form");
}

TEST(MultipartFile, FieldsAreHeldToTheMemoryLimitAndHeadersToTheirs) {
    // The two fields hold 600 + 400 = 1000 bytes of data. A limit of 1000 is just enough and 999
    // is one short, so neither the headers nor the 5000 bytes of the file part count towards it.
    const std::string fields =
        part("Content-Disposition: form-data; name=a", std::string(600, 'a')) +
        part("Content-Disposition: form-data; name=b", std::string(400, 'b'));
    const std::string file =
        part("Content-Disposition: form-data; name=f; filename=x", std::string(5000, 'f'));
    ASSERT_TRUE(parse_through_file(form_type, fields + file + closing, 1000));
    auto over = parse_through_file(form_type, fields + file + closing, 999);
    ASSERT_FALSE(over);
    // The `too_many_parts` flag is also set when the fields exceed the memory limit, so only the
    // message tells the two limits apart.
    EXPECT_TRUE(over.error().too_many_parts);
    EXPECT_EQ(over.error().message, "Request body too large");
    // A header block that never ends within 64 KiB is not searched to the end of the body.
    const std::string endless = "--XyZ\r\nX-Long: " + std::string(70 * 1024, 'h') + "\r\n\r\n1\r\n";
    auto refused = parse_through_file(form_type, endless + closing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Multipart stream is incomplete");
}

}  // namespace
}  // namespace tbn::http
