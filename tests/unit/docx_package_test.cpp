/*
 * Word templates are rendered through render_template_file and the result is checked at three
 * levels: the raw zip bytes, the XML of word/document.xml and the text python-docx reads. Small
 * templates are made by swapping the document entry of plain.docx and writing the package to a
 * TempFile, since rendering, scanning and previewing take a path. Rendered bytes come back in
 * memory and are reopened as a package. Renders share the datasets of sales_context, while scan
 * and preview run without data.
 */
#include "engine/docx_package.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/docx_xml.h"
#include "ooxml/zip_package.h"
#include "template_road.h"
#include "zip_test_bytes.h"

namespace tbn::engine {
namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = fs::path(TBN_FIXTURES) / "docx";
constexpr std::string_view kDocument = "word/document.xml";

// The broken query is part of the context for successful renders too, so those also show that a
// dataset no marker names cannot fail a run.
RenderContext sales_context() {
    RenderContext context;
    ConnectionSettings sqlite;
    sqlite.db_type = "sqlite";
    sqlite.file_path = (kFixtures / "sales.sqlite").string();
    context.datasources[1] = sqlite;
    auto add = [&](std::string name, std::string sql) {
        context.datasets[name] = ReportDataset{1, 1, name, std::move(sql)};
    };
    add("sales", "SELECT region, amount FROM sales");
    // A new random number per execution makes a second run of the query visible, which
    // EachDatasetIsQueriedOncePerRun depends on.
    add("rnd", "SELECT abs(random()) AS r");
    add("broken", "SELECT * FROM no_such_table");
    return context;
}

ooxml::ZipPackage open_package(const std::string& bytes) {
    auto package = ooxml::ZipPackage::open_bytes(bytes);
    EXPECT_TRUE(package.has_value()) << package.error().message;
    return std::move(*package);
}

// A file of its own in the temporary folder, removed with the object.
struct TempFile {
    fs::path path;
    // The process id keeps test processes running side by side apart, and the counter does the
    // same for objects within one process. The given name goes last so that the file keeps its
    // extension, as in tbn_docx_test_4711_1_test.docx.
    explicit TempFile(const std::string& bytes, std::string_view name = "test.docx") {
        static int count = 0;
        path = fs::temp_directory_path() / ("tbn_docx_test_" + std::to_string(::getpid()) + "_" +
                                            std::to_string(++count) + "_" + std::string(name));
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before anyone opens the path.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A moved-from path has an unspecified value, so it is cleared by hand. Otherwise the old
    // object's destructor could delete the file that now belongs to the new object.
    TempFile(TempFile&& other) noexcept : path(std::move(other.path)) { other.path.clear(); }
    ~TempFile() {
        if (!path.empty()) fs::remove(path);
    }
};

// plain.docx with its document text replaced (or the entry removed for nullopt).
TempFile package_with_document(std::optional<std::string> xml) {
    auto package = ooxml::ZipPackage::open_file(kFixtures / "plain.docx");
    // An empty string still writes an entry, one with no content; the entry is dropped just for
    // nullopt.
    if (xml)
        package->set_entry(kDocument, *xml);
    else
        package->remove_entry(kDocument);
    return TempFile(*package->save_to_bytes());
}

// The namespace is a dummy because the engine finds elements by their literal "w:" names. A
// document meant for python-docx needs the real namespace and cannot use this helper.
std::string doc(std::string_view body) {
    return "<w:document xmlns:w=\"ns\"><w:body>" + std::string(body) + "</w:body></w:document>";
}

// The document is compared in pieces: the text between paragraphs must be identical, and a
// paragraph may differ only where the template has a brace.
TEST(DocxPackage, OutputKeepsEveryOtherEntryAndTheTextAroundFilledParagraphs) {
    auto template_file = ooxml::ZipPackage::open_file(kFixtures / "report.docx");
    ASSERT_TRUE(template_file.has_value());
    auto bytes =
        render_template_file(TemplateKind::Word, kFixtures / "report.docx", sales_context());
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    auto output = open_package(*bytes);
    ASSERT_EQ(output.entry_names(), template_file->entry_names());
    for (const auto& name : template_file->entry_names()) {
        if (name == kDocument) continue;
        // The two fallbacks differ on purpose: an entry that cannot be read on either side then
        // fails instead of comparing equal.
        EXPECT_EQ(output.read_entry(name).value_or("?"),
                  template_file->read_entry(name).value_or("!"))
            << name;
    }
    std::string before = *template_file->read_entry(kDocument);
    std::string after = *output.read_entry(kDocument);
    auto spans_before = find_outer_element_spans(before, "w:p");
    auto spans_after = find_outer_element_spans(after, "w:p");
    // The loop below uses one index for both lists, so a difference in length has to stop the test
    // here.
    ASSERT_EQ(spans_before.size(), spans_after.size());
    std::size_t rewritten = 0;
    for (std::size_t i = 0; i < spans_before.size(); ++i) {
        // A gap runs from the end of the previous paragraph to the start of this one. The first
        // gap starts at 0 and so covers the XML declaration and the opening tags.
        std::size_t gap_from_before = i == 0 ? 0 : spans_before[i - 1].end;
        std::size_t gap_from_after = i == 0 ? 0 : spans_after[i - 1].end;
        EXPECT_EQ(before.substr(gap_from_before, spans_before[i].start - gap_from_before),
                  after.substr(gap_from_after, spans_after[i].start - gap_from_after));
        std::string_view p_before = span_text(before, spans_before[i]);
        if (p_before.find('{') == std::string_view::npos) {
            EXPECT_EQ(p_before, span_text(after, spans_after[i]));
        } else {
            EXPECT_NE(p_before, span_text(after, spans_after[i]));
            ++rewritten;
        }
    }
    // The count guards against a template without braces, where the loop would prove nothing about
    // filling. The scan test finds eight markers in the same file, so markers and rewritten
    // paragraphs do not pair up one to one.
    EXPECT_EQ(rewritten, 7u);
    EXPECT_EQ(before.substr(spans_before.back().end), after.substr(spans_after.back().end));
}

// A Word package as another producer writes it: Deflate level 1 or stored, a 2020 date, mode 0755.
std::string foreign_docx(const std::string& document) {
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, nullptr);
    // Closing the archive gives up its reference to the source. This extra one keeps the buffer
    // alive so that the finished bytes can be read afterwards.
    zip_source_keep(src);
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, nullptr);
    // libzip is told not to take over these buffers and reads them as late as zip_close, so the
    // array has to outlive that call.
    const std::pair<const char*, std::string> entries[] = {
        {"[Content_Types].xml", std::string(3000, 't')},
        {"word/document.xml", document},
        {"word/media/image1.png", std::string(4000, 'p')}};
    for (const auto& [name, bytes] : entries) {
        zip_int64_t idx =
            zip_file_add(za, name, zip_source_buffer(za, bytes.data(), bytes.size(), 0), 0);
        // Index 2 is the image, stored without compression; the other two entries use Deflate at
        // level 1.
        zip_set_file_compression(za, idx, idx == 2 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 1);
        // A DOS date packs years since 1980, month and day: 40, 6 and 15 give 2020-06-15. The time
        // 0x6000 is 12 shifted left by 11, which is noon.
        zip_file_set_dostime(za, idx, 0x6000, (40 << 9) | (6 << 5) | 15, 0);
        // For a Unix entry the file mode sits in the upper 16 bits of the attributes.
        zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX, 0100755u << 16);
    }
    // The archive is written into the buffer here, so its size can be asked for only after this
    // call.
    zip_close(za);
    zip_stat_t st;
    zip_source_stat(src, &st);
    std::string out(st.size, '\0');
    zip_source_open(src);
    zip_source_read(src, out.data(), out.size());
    zip_source_close(src);
    zip_source_free(src);
    return out;
}

// Reads n bytes, at most 4, as a little-endian number by starting at the highest byte. The bytes
// 50 4B 01 02 give 0x02014b50.
std::uint32_t le(std::string_view b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// The template comes with mixed compression, dates and modes, so a setting copied from the input
// would show. The test walks the central directory of the output and follows it to the local
// headers, since both hold a copy of the method and the time.
TEST(DocxPackage, EveryOutputEntryIsWrittenWithTheFixedOptions) {
    // A document with a marker and one without: unchanged entries are rewritten too.
    for (const std::string& body : {doc("<w:p><w:r><w:t>{% sales %}</w:t></w:r></w:p>"),
                                    doc("<w:p><w:r><w:t>plain</w:t></w:r></w:p>")}) {
        TempFile file(foreign_docx(body));
        auto bytes = render_template_file(TemplateKind::Word, file.path, sales_context());
        ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
        auto output = open_package(*bytes);
        std::string_view zip = *bytes;
        std::size_t at = zip.find("PK\x01\x02");
        int seen = 0;
        // The walk ends at the first record with another signature, which is normally the
        // end-of-directory record.
        for (; at != std::string_view::npos && le(zip, at, 4) == 0x02014b50; ++seen) {
            // A central header has 46 fixed bytes followed by the name, whose length is at offset
            // 28.
            std::string name(zip.substr(at + 46, le(zip, at + 28, 2)));
            ASSERT_TRUE(output.has_entry(name)) << name;
            // Offset 42 holds the position of the entry's local header.
            std::size_t local = le(zip, at + 42, 4);
            EXPECT_EQ(le(zip, at + 10, 2), 8u) << name;           // Deflate
            // Time and date are read as one number, with the time in the low half. The date 0x0021
            // is year 0, month 1 (1 << 5) and day 1.
            EXPECT_EQ(le(zip, at + 12, 4), 0x00210000u) << name;  // 00:00:00, 1980-01-01
            EXPECT_EQ(le(zip, at + 38, 4), 0100644u << 16) << name;
            EXPECT_EQ(le(zip, local + 8, 2), 8u) << name;
            EXPECT_EQ(le(zip, local + 10, 4), 0x00210000u) << name;
            // The local header has 30 fixed bytes and its own name and extra lengths. These are
            // read again because the extra field may differ from the one in the central directory.
            std::size_t data = local + 30 + le(zip, local + 26, 2) + le(zip, local + 28, 2);
            // Compressing the content again must give the same bytes, which pins the compressed
            // stream itself and not just the method number.
            EXPECT_EQ(zip.substr(data, le(zip, at + 20, 4)),
                      test::deflate_raw(*output.read_entry(name), 6))
                << name;
            // The next central header follows this one's name, extra field and comment.
            at += 46 + le(zip, at + 28, 2) + le(zip, at + 30, 2) + le(zip, at + 32, 2);
        }
        // Three is the number of entries foreign_docx writes. Without this check a walk that found
        // no header at all would pass.
        EXPECT_EQ(seen, 3);
    }
}

bool python_docx_present() {
    return std::system("/usr/bin/python3 -c 'import docx' 2>/dev/null") == 0;
}

// What python-docx reads from a Word file (read_docx.py), or "<unread>".
std::string python_docx_text(const std::string& bytes) {
    // The second file is created empty and then filled by the shell's redirection. Both are
    // removed when the function returns, after the text has been read.
    TempFile out(bytes, "docx_read.docx");
    TempFile text("", "docx_read.txt");
    std::string command = "/usr/bin/python3 " + (kFixtures / "read_docx.py").string() + " " +
                          out.path.string() + " > " + text.path.string();
    // A failed script turns into a text that matches no expected result, so the caller's
    // comparison reports it.
    if (std::system(command.c_str()) != 0) return "<unread>";
    std::ifstream in(text.path);
    std::stringstream read;
    read << in.rdbuf();
    return read.str();
}

// A reader that shares no code with the engine would notice XML that the engine's own text search
// accepts but a Word parser does not.
TEST(DocxPackage, PythonDocxReadsTheFilledReport) {
    if (!python_docx_present()) GTEST_SKIP() << "python3-docx is not installed";
    auto bytes =
        render_template_file(TemplateKind::Word, kFixtures / "report.docx", sales_context());
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    EXPECT_EQ(python_docx_text(*bytes),
              "Quarterly sales\n"
              "Top: 10 units\n"
              "Total 12.5 end\n"
              "- and north\n"
              "cell:Region\ncell:Amount\ncell:north\ncell:10\ncell:south\ncell:12.5\n"
              "cell:east\ncell:East: 7\ncell:Nested\ncell:\n\ncell:n/a\n");
}

// The first sales row is north with 10. The first two markers name the amount column and give its
// first value, and the column list starts with amount, so it gives 10 as well. The key south
// matches a row instead, which gives 12.5.
TEST(DocxPackage, ReadsValueReferencesColumnKeysAndQuotedColumnListsAsTheOtherEngines) {
    if (!python_docx_present()) GTEST_SKIP() << "python3-docx is not installed";
    std::string body;
    // The brackets show where each value begins and ends, so a stray blank or a lost neighbour
    // would be seen.
    for (const char* marker :
         {R"({%= sales.value("amount") %})", "{% sales VALUE(amount) %}",
          R"({% sales COLUMN("amount,region") %})", "{% sales VALUE(south) %}"})
        body += "<w:p><w:r><w:t>[" + std::string(marker) + "]</w:t></w:r></w:p>";
    // python-docx looks elements up by namespace, so the real one is needed here instead of the
    // dummy in doc().
    TempFile file(package_with_document(
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:body>" +
        body + "</w:body></w:document>"));
    auto bytes = render_template_file(TemplateKind::Word, file.path, sales_context());
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    EXPECT_EQ(python_docx_text(*bytes), "[10]\n[10]\n[10]\n[12.5]\n");
}

TEST(DocxPackage, ValuesEnterTheDocumentEscapedAndWithoutForbiddenCharacters) {
    TempFile file(
        package_with_document(doc("<w:p><w:r><w:t>{% sales VALUE(tag) %}</w:t></w:r></w:p>")));
    auto bytes = render_template_file(TemplateKind::Word, file.path, sales_context());
    ASSERT_TRUE(bytes.has_value());
    // Unescaped once, the expected text reads <b>&amp; x. The ampersand belongs to the stored
    // value and is escaped again, not taken for a reference that is already finished.
    EXPECT_EQ(*open_package(*bytes).read_entry(kDocument),
              doc("<w:p><w:r><w:t>&lt;b&gt;&amp;amp; x</w:t></w:r></w:p>"));
}

// The same dataset is used in a paragraph and in a table cell, two places that must share one
// query result.
TEST(DocxPackage, EachDatasetIsQueriedOncePerRun) {
    TempFile file(package_with_document(
        doc("<w:p><w:r><w:t>{% rnd %}</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>{% rnd "
            "%}</w:t></w:r></w:p></w:tc></w:tr></w:tbl>")));
    auto bytes = render_template_file(TemplateKind::Word, file.path, sales_context());
    ASSERT_TRUE(bytes.has_value());
    // The texts of both places are joined. Equal values such as 57 and 57 give 5757, an even
    // length with two equal halves.
    std::string text = paragraph_text(*open_package(*bytes).read_entry(kDocument));
    ASSERT_EQ(text.size() % 2, 0u);
    EXPECT_EQ(text.substr(0, text.size() / 2), text.substr(text.size() / 2));
}

// A valid zip without the document entry and a file that is no zip must fail in rendering,
// scanning and preview alike. The failing query concerns rendering alone, since the other two run
// no SQL.
TEST(DocxPackage, FailsOnBrokenPackagesAndQueries) {
    TempFile no_document(package_with_document(std::nullopt));
    TempFile not_zip("just text", "not_zip.docx");
    TempFile broken(package_with_document(doc("<w:p><w:r><w:t>{% broken %}</w:t></w:r></w:p>")));
    for (const auto* path : {&no_document.path, &not_zip.path}) {
        EXPECT_FALSE(render_template_file(TemplateKind::Word, *path, sales_context()).has_value())
            << *path;
        EXPECT_FALSE(scan_markers_of_kind(TemplateKind::Word, *path).has_value()) << *path;
        EXPECT_FALSE(docx_preview(*path).has_value()) << *path;
    }
    EXPECT_EQ(
        render_template_file(TemplateKind::Word, no_document.path, sales_context()).error().message,
        "ZipError: no entry 'word/document.xml'");
    auto failed = render_template_file(TemplateKind::Word, broken.path, sales_context());
    ASSERT_FALSE(failed.has_value());
    // The table name is enough; the wording around it is left open.
    EXPECT_NE(failed.error().message.find("no_such_table"), std::string::npos)
        << failed.error().message;
}

// Scanning gets no datasets, so the name missing is listed like a known one.
TEST(DocxPackage, ScanListsEveryMarkerInDocumentOrder) {
    auto markers = scan_markers_of_kind(TemplateKind::Word, kFixtures / "report.docx");
    ASSERT_TRUE(markers.has_value()) << markers.error().message;
    std::vector<std::string> names;
    for (const auto& m : *markers) names.push_back(m.dataset_name);
    EXPECT_EQ(names, (std::vector<std::string>{"sales", "sales", "sales", "sales", "sales", "sales",
                                               "missing", "sales"}));
    // The reference is the escaped beginning of the element around the marker: the table cell for
    // a marker inside a table, the paragraph for one outside.
    EXPECT_TRUE((*markers)[2].cell_ref.starts_with("&lt;w:tc&gt;"));
    EXPECT_TRUE((*markers)[0].cell_ref.starts_with("&lt;w:p&gt;"));
    EXPECT_EQ(expansion_word((*markers)[6].expand_type), "dash");
}

TEST(DocxPackage, ScanCutsTheCellReferenceAtACharacterBoundary) {
    // 48 bytes of cell start, then a 3-byte character across byte 50.
    std::string cell = "<w:tc><w:tcPr><w:tcW w:w=\"1\" w:type=\"dxa\"/>" + std::string("xxxxx") +
                       "\xE4\xB8\xAD" +
                       "</w:tcPr><w:p><w:r><w:t>{% a %}{% b %}</w:t></w:r></w:p></w:tc>";
    // Guards the setup: if the markup before the character changed length, the cut would no longer
    // fall inside it.
    ASSERT_EQ(cell.find("\xE4"), 48u);
    TempFile file(package_with_document(doc("<w:tbl><w:tr>" + cell + "</w:tr></w:tbl>")));
    auto markers = scan_markers_of_kind(TemplateKind::Word, file.path);
    ASSERT_TRUE(markers.has_value());
    ASSERT_EQ(markers->size(), 2u);
    // The character takes up bytes 48 to 50, so a cut after 50 bytes would keep two of its three.
    // The cut steps back to 48, and escaping comes after it, so the longer escaped form does not
    // count towards the limit.
    EXPECT_EQ((*markers)[0].cell_ref, xml_escape_text(cell.substr(0, 48)));
    EXPECT_EQ((*markers)[1].cell_ref, (*markers)[0].cell_ref);
}

TEST(DocxPackage, PreviewShowsEachTableCellOnceInDocumentOrder) {
    auto r = [](std::string_view t) {
        return "<w:p><w:r><w:t>" + std::string(t) + "</w:t></w:r></w:p>";
    };
    auto tc = [](std::string_view paras) { return "<w:tc>" + std::string(paras) + "</w:tc>"; };
    std::string body = r("Title") + r("  ") + "<w:tbl><w:tr>" + tc(r("a")) + tc(r("b") + r("c")) +
                       "</w:tr><w:tr>" + tc("<w:p/>") + tc(r("d")) +
                       "</w:tr><w:tr></w:tr></w:tbl>" + r("After");
    TempFile file(package_with_document(doc(body)));
    auto preview = docx_preview(file.path);
    ASSERT_TRUE(preview.has_value());
    // A cell's paragraphs share its line: a line end would start a line of its own.
    EXPECT_EQ(*preview, "Title\na\tb c\n\td\n\nAfter");
}

}  // namespace
}  // namespace tbn::engine
