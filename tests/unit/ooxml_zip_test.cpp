/*
 * Builds small archives in memory, opens them as packages, changes and saves them, and examines
 * the result both through the package reader and through libzip directly. Two builders feed the
 * tests: make_zip uses libzip, and stored_zip lays out the headers by hand where exact header
 * fields matter. Damaged input is made by patching a good archive in place with put32, at offsets
 * counted from the records that central_record finds. Refusals are checked by their message, which
 * starts with ZipError or IoError and names the entry where one is at fault.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "ooxml/zip_entries.h"
#include "ooxml/zip_package.h"
#include "ooxml/zip_writer.h"
#include "zip_test_bytes.h"

namespace tbn::ooxml {
namespace {

struct RawEntry {
    std::string name;
    std::string bytes;
};

// Builds an archive the way another tool would: Deflate level 1 and a 2020 timestamp, so that
// copied entries can be told apart from rewritten ones.
std::string make_zip(const std::vector<RawEntry>& entries, const char* comment = nullptr) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    // zip_close gives up the archive's own reference to the source. This extra one keeps the
    // buffer alive so that the finished bytes can be read from it.
    zip_source_keep(src);
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    for (const auto& e : entries) {
        // The last argument 0 means that libzip neither copies nor frees the bytes. It reads them
        // only in zip_close, so the entries must live until then, which the caller's list does.
        zip_source_t* s = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
        zip_int64_t idx = zip_file_add(za, e.name.c_str(), s, 0);
        zip_set_file_compression(za, idx, ZIP_CM_DEFLATE, 1);
        // DOS dates count years from 1980 in the bits from 9 up, with the month from bit 5 and the
        // day below: 40, 6 and 15 give 15 June 2020. The time 0x6000 has 12 in its hour bits, so
        // it is noon.
        zip_file_set_dostime(za, idx, 0x6000, (40 << 9) | (6 << 5) | 15, 0);
    }
    if (comment) zip_set_archive_comment(za, comment, static_cast<zip_uint16_t>(strlen(comment)));
    // The archive is written only here, so its size and bytes are taken from the source
    // afterwards.
    zip_close(za);
    zip_stat_t st;
    zip_source_stat(src, &st);
    std::string out(st.size, '\0');
    zip_source_open(src);
    zip_source_read(src, out.data(), out.size());
    zip_source_close(src);
    // Drops the reference taken by zip_source_keep, which frees the buffer.
    zip_source_free(src);
    zip_error_fini(&err);
    return out;
}

struct EntryInfo {
    std::string raw;  // compressed bytes as stored
    zip_uint16_t method = 0;
    time_t mtime = 0;
    // For entries made on Unix the upper 16 bits hold the file mode.
    zip_uint32_t attributes = 0;
};

// Reads what an archive stores for each entry, below the level of ZipPackage.
std::map<std::string, EntryInfo> inspect(const std::string& bytes) {
    std::map<std::string, EntryInfo> out;
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, nullptr);
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, nullptr);
    EXPECT_NE(za, nullptr);
    // This function returns a value, so a fatal assertion cannot be used. An archive that does not
    // open is recorded as a failure and gives an empty map.
    if (za == nullptr) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, i, 0, &st);
        EntryInfo info;
        info.method = st.comp_method;
        info.mtime = st.mtime;
        zip_uint8_t opsys;
        zip_file_get_external_attributes(za, i, 0, &opsys, &info.attributes);
        info.raw.resize(st.comp_size);
        // The flag makes libzip hand out the stored bytes without inflating them, which is why the
        // buffer has the compressed size.
        zip_file_t* f = zip_fopen_index(za, i, ZIP_FL_COMPRESSED);
        zip_fread(f, info.raw.data(), info.raw.size());
        zip_fclose(f);
        out[st.name] = info;
    }
    zip_close(za);
    return out;
}

std::string big_text(char c) {
    return std::string(5000, c) + "tail";
}

// Text that compresses differently at levels 6 and 9.
std::string mixed_text() {
    std::string t;
    // The multiplication scatters the numbers but gives the same text on every run: A0, A7919,
    // then 15838 % 10007 = 5831. As 10007 is prime, the sequence repeats only after 10007 steps.
    for (int i = 0; i < 20000; ++i) t += "<c r=\"A" + std::to_string(i * 7919 % 10007) + "\"/>";
    return t;
}

TEST(OoxmlZip, UntouchedEntriesAreCopiedRawChangedOnesRewritten) {
    std::string input =
        make_zip({{"a.xml", big_text('a')}, {"b.xml", big_text('b')}, {"c/d.bin", big_text('d')}});
    auto pkg = ZipPackage::open_bytes(input);
    ASSERT_TRUE(pkg) << pkg.error().message;
    pkg->set_entry("b.xml", "<new/>");
    pkg->set_entry("added.xml", "<added/>");
    auto out = pkg->save_to_bytes();
    ASSERT_TRUE(out) << out.error().message;

    auto before = inspect(input);
    auto after = inspect(*out);
    ASSERT_EQ(after.size(), 4u);
    for (const char* name : {"a.xml", "c/d.bin"}) {
        // Equal compressed bytes show that the entry was copied: the input was deflated at level
        // 1, and inflating and deflating it again at another level would most likely change the
        // stream.
        EXPECT_EQ(after[name].raw, before[name].raw) << name;
        EXPECT_EQ(after[name].mtime, before[name].mtime) << name;
    }
    for (const char* name : {"b.xml", "added.xml"}) {
        EXPECT_EQ(after[name].method, ZIP_CM_DEFLATE) << name;
        // A regular file that its owner may write and everybody may read.
        EXPECT_EQ(after[name].attributes >> 16, 0100644u) << name;
        // Rewritten entries carry a fixed date, the earliest a DOS timestamp can express, so the
        // output does not depend on the clock. The stored time has no zone and libzip reads it as
        // local time, hence localtime_r.
        struct tm tm {};
        time_t t = after[name].mtime;
        localtime_r(&t, &tm);
        EXPECT_EQ(tm.tm_year + 1900, 1980) << name;
        EXPECT_EQ(tm.tm_mon, 0) << name;
        EXPECT_EQ(tm.tm_mday, 1) << name;
        EXPECT_EQ(tm.tm_hour, 0) << name;
    }

    auto reread = ZipPackage::open_bytes(*out);
    ASSERT_TRUE(reread);
    // A replaced entry keeps its place and a new one goes to the end.
    EXPECT_EQ(reread->entry_names(),
              (std::vector<std::string>{"a.xml", "b.xml", "c/d.bin", "added.xml"}));
    EXPECT_EQ(*reread->read_entry("b.xml"), "<new/>");
    EXPECT_EQ(*reread->read_entry("a.xml"), big_text('a'));
}

TEST(OoxmlZip, ChangedEntriesUseLevelSixAndKeepTheirPlace) {
    std::string text = mixed_text();
    // Guards the setup: if both levels gave the same stream, a match with level 6 below would
    // prove nothing.
    ASSERT_NE(test::deflate_raw(text, 6), test::deflate_raw(text, 9));
    // Saving takes another road when the archive has a comment, so both forms are tried. The cast
    // is needed because a bare nullptr and a string literal give the list no common type.
    for (const char* comment : {static_cast<const char*>(nullptr), "archive comment"}) {
        auto pkg = ZipPackage::open_bytes(make_zip({{"a", "1"}, {"b", "2"}, {"c", "3"}}, comment));
        ASSERT_TRUE(pkg);
        pkg->set_entry("b", text);
        auto out = pkg->save_to_bytes();
        ASSERT_TRUE(out) << out.error().message;
        auto after = inspect(*out);
        auto reread = ZipPackage::open_bytes(*out);
        ASSERT_TRUE(reread);
        EXPECT_EQ(*reread->read_entry("b"), text);
        if (comment == nullptr) {  // the one-pass writer; libzip's own road may pick its level
            EXPECT_EQ(after["b"].raw, test::deflate_raw(text, 6));
            EXPECT_EQ(reread->entry_names(), (std::vector<std::string>{"a", "b", "c"}));
        }
    }
}

// libdeflate's stream differs from zlib's; libzip (CRC checked) and zlib's inflate read it back
// the same.
TEST(OoxmlZip, LibdeflateEntriesReadBackAsWritten) {
    // The edge sizes are an empty entry and a single byte. The last text adds a run of three
    // million equal characters, which packs extremely well, in front of text that does not.
    const std::string texts[] = {"", "x", mixed_text(), std::string(3'000'000, 'z') + mixed_text()};
    for (const auto& text : texts) {
        auto pkg = ZipPackage::open_bytes(make_zip({{"a", "1"}, {"b", "2"}}));
        ASSERT_TRUE(pkg);
        pkg->set_entry("b", text);
        auto fast = pkg->save_to_bytes(Deflater::libdeflate);
        auto standard = pkg->save_to_bytes();
        ASSERT_TRUE(fast && standard);
        auto raw = inspect(*fast)["b"].raw;
        // On very short texts two compressors may well produce the same bytes, so a difference is
        // demanded only of the long ones.
        if (text.size() > 100) {
            EXPECT_NE(raw, inspect(*standard)["b"].raw);
        }
        // Inflating the raw stream separately checks it without relying on the reader that belongs
        // to the package.
        EXPECT_EQ(test::inflate_raw(raw), text);
        auto reread = ZipPackage::open_bytes(*fast);
        ASSERT_TRUE(reread) << reread.error().message;
        EXPECT_EQ(*reread->read_entry("b"), text);
        EXPECT_EQ(*reread->read_entry("a"), "1");
    }
}

TEST(OoxmlZip, RemoveAndReadBack) {
    auto pkg = ZipPackage::open_bytes(make_zip({{"x", "1"}, {"y", "2"}, {"z", "3"}}));
    ASSERT_TRUE(pkg);
    EXPECT_TRUE(pkg->remove_entry("y"));
    // Removing an entry that is already gone reports false.
    EXPECT_FALSE(pkg->remove_entry("y"));
    EXPECT_FALSE(pkg->has_entry("y"));
    EXPECT_FALSE(pkg->read_entry("y"));
    pkg->set_entry("z", "33");
    EXPECT_EQ(*pkg->read_entry("z"), "33");  // a change is visible before saving
    auto out = pkg->save_to_bytes();
    ASSERT_TRUE(out);
    auto reread = ZipPackage::open_bytes(*out);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->entry_names(), (std::vector<std::string>{"x", "z"}));
    EXPECT_EQ(*reread->read_entry("z"), "33");
}

TEST(OoxmlZip, UnchangedPackageSavesToTheSameBytes) {
    std::string input = make_zip({{"x", "1"}});
    auto pkg = ZipPackage::open_bytes(input);
    ASSERT_TRUE(pkg);
    // The archive as a whole is compared, so timestamps and compressed streams have to be the
    // same, not just the contents.
    EXPECT_EQ(*pkg->save_to_bytes(), input);
}

TEST(OoxmlZip, RefusesUnsafeNames) {
    // These names would lead out of a target directory if the archive were unpacked: by a parent
    // step, from the root, or from a drive. Backslashes count as separators too, since Windows
    // treats them so.
    for (const char* name : {"../evil", "a/../../b", "/etc/passwd", "\\x", "C:/x", "a\\..\\b"}) {
        // One bad name among good ones refuses the whole package, and it does so on opening,
        // before any entry is read.
        auto pkg = ZipPackage::open_bytes(make_zip({{"ok", "1"}, {name, "2"}}));
        ASSERT_FALSE(pkg) << name;
        EXPECT_NE(pkg.error().message.find("unsafe entry name"), std::string::npos) << name;
    }
    // Two dots are a parent step only when they make up a whole path segment; inside a longer name
    // they are harmless.
    for (const char* name : {"a..b", "..x/y", "xl/worksheets/sheet1.xml"})
        EXPECT_TRUE(is_safe_entry_name(name)) << name;
}

TEST(OoxmlZip, EnforcesLimits) {
    // Each entry is under the limit of 5000 on its own. Their sum of 6000 is over it, so the limit
    // has to be applied to the running total.
    std::string input = make_zip({{"a", std::string(3000, 'x')}, {"b", std::string(3000, 'y')}});
    auto too_big =
        ZipPackage::open_bytes(input, {.max_entries = 10, .max_total_uncompressed = 5000});
    ASSERT_FALSE(too_big);
    EXPECT_NE(too_big.error().message.find("expands beyond"), std::string::npos);
    // Here the size is far below its limit, so only the count of two against one can cause the
    // refusal.
    auto too_many =
        ZipPackage::open_bytes(input, {.max_entries = 1, .max_total_uncompressed = 1 << 20});
    ASSERT_FALSE(too_many);
    EXPECT_NE(too_many.error().message.find("too many entries"), std::string::npos);
}

TEST(OoxmlZip, GarbageAndMissingFilesFailClearly) {
    auto garbage = ZipPackage::open_bytes("this is not a zip archive at all");
    ASSERT_FALSE(garbage);
    EXPECT_EQ(garbage.error().message.rfind("ZipError: ", 0), 0u);
    auto missing = ZipPackage::open_file("/nonexistent/dir/t.xlsx");
    ASSERT_FALSE(missing);
    // A file that cannot be opened is told apart from one that opens but is no archive: IoError
    // here, ZipError above.
    EXPECT_EQ(missing.error().message.rfind("IoError: ", 0), 0u);
}

TEST(OoxmlZip, SaveToFileLeavesNoPartialFile) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    auto dir =
        std::filesystem::temp_directory_path() / ("tbn_zip_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto pkg = ZipPackage::open_bytes(make_zip({{"x", "1"}}));
    ASSERT_TRUE(pkg);
    pkg->set_entry("x", "2");
    ASSERT_TRUE(pkg->save_to_file(dir / "out.zip"));
    auto reread = ZipPackage::open_file(dir / "out.zip");
    ASSERT_TRUE(reread);
    EXPECT_EQ(*reread->read_entry("x"), "2");
    // Saving does not create missing directories: it fails and leaves nothing behind.
    EXPECT_FALSE(pkg->save_to_file(dir / "missing" / "out.zip"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    std::filesystem::remove_all(dir);
}

// Overwrites four bytes in little-endian order, the byte order of zip headers. The length stays
// the same, so every other offset in the archive still holds.
void put32(std::string& zip, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Where the nth central-directory record of an archive starts.
std::size_t central_record(const std::string& zip, int nth) {
    // nth counts from 0 and must exist, because searching on from a failed search would start
    // again near the front. Each step skips the four bytes of the signature just found. The entry
    // data must not contain these four bytes.
    std::size_t at = zip.find("PK\x01\x02");
    while (nth-- > 0) at = zip.find("PK\x01\x02", at + 4);
    return at;
}

// Linux reports this in KiB. It is a high-water mark for the whole process and never falls, so
// only its growth across a call says something.
long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(OoxmlZip, RefusesLocalHeadersOutsideTheArchive) {
    std::string good = make_zip({{"word/document.xml", "<w:document/>"}, {"b", "2"}});
    std::size_t cd = central_record(good, 0);
    // Near 4 GiB, where 32-bit sums wrap; past the end; inside the central directory.
    for (std::uint32_t offset : {0xFFFFFFF0u, static_cast<std::uint32_t>(good.size()),
                                 static_cast<std::uint32_t>(cd + 2)}) {
        std::string bad = good;
        // Byte 42 of a central record holds the offset of the entry's local header. Only the
        // second entry is patched, so the first is still in order and the message has to name 'b'.
        put32(bad, central_record(bad, 1) + 42, offset);
        // The raw index must refuse the offset by itself, apart from the check made when a package
        // is opened.
        EXPECT_FALSE(index_raw_records(bad)) << offset;
        auto pkg = ZipPackage::open_bytes(bad);
        ASSERT_FALSE(pkg) << offset;
        EXPECT_EQ(pkg.error().message, "ZipError: entry 'b' lies outside the archive");
    }
    // The same archive opens without the patch, so the refusals above come from the offset alone.
    EXPECT_TRUE(ZipPackage::open_bytes(good));
}

TEST(OoxmlZip, DeclaredSizeDecidesNoAllocation) {
    std::string zip = make_zip({{"a", "small"}});
    constexpr std::uint32_t kDeclared = 200u << 20;
    // The only local header starts at byte 0, and its uncompressed size is at byte 22; in the
    // central record that size is at byte 24. Both are patched, so the headers agree with each
    // other and only the data contradicts them.
    put32(zip, 22, kDeclared);  // local header
    put32(zip, central_record(zip, 0) + 24, kDeclared);
    auto pkg = ZipPackage::open_bytes(zip);
    // The declared 200 MiB passes the default limits, so the mismatch comes to light only when the
    // entry is read.
    ASSERT_TRUE(pkg) << pkg.error().message;
    long before = peak_rss_kib();
    auto read = pkg->read_entry("a");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message.rfind("ZipError: ", 0), 0u) << read.error().message;
    // Memory may grow by less than 32 MiB, far below the declared 200 MiB, so no buffer of the
    // declared size can have been filled.
    EXPECT_LT(peak_rss_kib() - before, 32 * 1024);
}

TEST(OoxmlZip, CapsEachEntryDeclaredOrRead) {
    const std::string big(3 << 19, 'x');  // 1.5 MiB
    const ZipLimits limits{.max_entry_uncompressed = 1 << 20};
    auto declared = ZipPackage::open_bytes(make_zip({{"a", "1"}, {"big", big}}), limits);
    ASSERT_FALSE(declared);
    EXPECT_EQ(declared.error().message, "ZipError: entry 'big' expands beyond 1 MiB");

    // Both headers now claim 10 bytes, so the check of declared sizes on opening is satisfied.
    // Reading has to notice for itself that more data comes out.
    std::string lying = make_zip({{"big", big}});
    put32(lying, 22, 10);
    put32(lying, central_record(lying, 0) + 24, 10);
    auto pkg = ZipPackage::open_bytes(lying, limits);
    ASSERT_TRUE(pkg) << pkg.error().message;
    auto read = pkg->read_entry("big");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message.rfind("ZipError: ", 0), 0u) << read.error().message;

    // The same entry is read in full once the limit is 2 MiB, above its 1.5 MiB.
    auto fits =
        ZipPackage::open_bytes(make_zip({{"big", big}}), {.max_entry_uncompressed = 2 << 20});
    ASSERT_TRUE(fits);
    EXPECT_EQ(*fits->read_entry("big"), big);
}

struct NamedEntry {
    std::string name;   // the header's
    std::string extra;  // the extra field, in both headers
    std::string bytes;
    // Bit 11 of the general flags marks the name as UTF-8.
    std::uint16_t flags = 0;
};

void le(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Stored entries with extra fields, as libzip would not write them.
std::string stored_zip(const std::vector<NamedEntry>& entries) {
    std::string out, central;
    for (const auto& e : entries) {
        auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.bytes.data()), e.bytes.size()));
        // The run of fields that both headers share, from the version needed to the length of the
        // extra field. Method 0 means stored, so both sizes are the same, and the date 0x21 is 1
        // January 1980.
        auto common = [&](std::string& s) {
            le(s, 10, 2), le(s, e.flags, 2), le(s, 0, 2), le(s, 0, 2), le(s, 0x21, 2);
            le(s, crc, 4), le(s, e.bytes.size(), 4), le(s, e.bytes.size(), 4);
            le(s, e.name.size(), 2), le(s, e.extra.size(), 2);
        };
        // Taken before anything of this entry is appended, so it is where the local header will
        // start.
        auto offset = static_cast<std::uint32_t>(out.size());
        le(out, 0x04034b50, 4), common(out);
        out += e.name + e.extra + e.bytes;
        // The central record has the version of its maker in front of the shared fields. After
        // them come comment length, disk number, internal and external attributes, and the offset
        // of the local header.
        le(central, 0x02014b50, 4), le(central, 20, 2), common(central);
        le(central, 0, 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 4);
        le(central, offset, 4);
        central += e.name + e.extra;
    }
    std::string end;
    // The end record gives the entry count twice, for this disk and in total, then the size of the
    // directory and its offset. That offset is the length of all local entries, as the directory
    // follows them directly.
    le(end, 0x06054b50, 4), le(end, 0, 4), le(end, entries.size(), 2), le(end, entries.size(), 2);
    le(end, central.size(), 4), le(end, out.size(), 4), le(end, 0, 2);
    return out + central + end;
}

// A Unicode-path extra field naming the entry `shown`, its checksum that of `checked`.
std::string unicode_path(std::string_view checked, std::string_view shown) {
    std::string field;
    // The length covers one byte of version, four of checksum and the name: for "x.xml" that is 5
    // + 5 = 10.
    le(field, 0x7075, 2), le(field, 5 + shown.size(), 2), le(field, 1, 1);
    le(field, crc32(0, reinterpret_cast<const Bytef*>(checked.data()), checked.size()), 4);
    return field + std::string(shown);
}

// Programs that honour this field and programs that do not would see different names for the same
// data, so one part could pass for another. A field that applies and contradicts a readable header
// name therefore refuses the package.
TEST(OoxmlZip, RefusesEntriesNamedOtherwiseByTheirUnicodePathField) {
    const std::string doc = "word/document.xml", styles = "word/styles.xml";
    const std::string swapped =
        "ZipError: entry 'word/document.xml' is named 'word/styles.xml' by its Unicode path field";
    struct Case {
        const char* what;
        std::vector<NamedEntry> entries;
        std::string refusal;  // empty when the package opens under its header names
    } cases[] = {
        {"two entries swapped",
         {{doc, unicode_path(doc, styles), "<document/>"},
          {styles, unicode_path(styles, doc), "<styles/>"}},
         swapped},
        {"one entry named as no other",
         {{doc, unicode_path(doc, "x.xml"), "<document/>"}},
         "ZipError: entry 'word/document.xml' is named 'x.xml' by its Unicode path field"},
        {"a UTF-8 header name",
         {{"d\xC3\xA9.xml", unicode_path("d\xC3\xA9.xml", "de.xml"), "1", 1 << 11}},
         "ZipError: entry 'd\xC3\xA9.xml' is named 'de.xml' by its Unicode path field"},
        {"fields that agree",
         {{doc, unicode_path(doc, doc), "<document/>"}, {styles, "", "<styles/>"}},
         ""},
        {"a field whose checksum is another name's: readers ignore it",
         {{doc, unicode_path(styles, styles), "<document/>"}},
         ""},
        {"a header name in a legacy code page, which only the field reads alike",
         {{"d\x82.xml", unicode_path("d\x82.xml", "d\xC3\xA9.xml"), "1"}},
         ""},
    };
    for (const auto& c : cases) {
        std::string zip = stored_zip(c.entries);
        auto pkg = ZipPackage::open_bytes(zip);
        // Both ways of opening an archive have to reach the same verdict, with the same words.
        auto entries = ZipEntries::open_bytes(zip);
        if (!c.refusal.empty()) {
            ASSERT_FALSE(pkg) << c.what;
            EXPECT_EQ(pkg.error().message, c.refusal) << c.what;
            ASSERT_FALSE(entries) << c.what;
            EXPECT_EQ(entries.error().message, c.refusal) << c.what;
            continue;
        }
        ASSERT_TRUE(pkg) << c.what << ": " << pkg.error().message;
        ASSERT_TRUE(entries) << c.what;
        // The case with the legacy name has no entry called by the document's name, so it is
        // checked only for opening.
        if (c.entries[0].name == doc) {
            EXPECT_EQ(*pkg->read_entry(doc), "<document/>") << c.what;
            // Nothing was changed, so the archive comes back whole, extra fields included.
            EXPECT_EQ(pkg->save_to_bytes().value(), zip) << c.what;
        }
    }
}

TEST(OoxmlZip, DamageIsFoundByCheckingAndNamesTheEntry) {
    std::string zip =
        make_zip({{"a.xml", big_text('a')}, {"word/theme/theme1.xml", big_text('t')}});
    auto whole = ZipPackage::open_bytes(zip);
    // The archive passes the check before it is damaged, so a later failure comes from the patch.
    ASSERT_TRUE(whole && whole->check_entries());
    std::size_t cd = central_record(zip, 1);
    std::uint32_t crc = 0;
    // Reads the checksum at byte 16 of the second central record, starting from its highest byte
    // because the value is stored in little-endian order.
    for (int i = 3; i >= 0; --i) crc = (crc << 8) | static_cast<unsigned char>(zip[cd + 16 + i]);
    // Flipping fixed bits gives a different value whatever the checksum was.
    crc ^= 0x5A5A5A5Au;
    put32(zip, cd + 16, crc);
    std::uint32_t local = 0;
    // Byte 42 leads to the entry's local header, which has its own copy of the checksum at byte
    // 14. Both copies get the same wrong value, so the headers agree and only the data can reveal
    // the damage.
    for (int i = 3; i >= 0; --i)
        local = (local << 8) | static_cast<unsigned char>(zip[cd + 42 + i]);
    put32(zip, local + 14, crc);
    auto pkg = ZipPackage::open_bytes(zip);
    ASSERT_TRUE(pkg) << pkg.error().message;  // opening reads no entry
    // Damage to one entry does not keep the others from being read.
    EXPECT_EQ(*pkg->read_entry("a.xml"), big_text('a'));
    const std::string named = "ZipError: entry 'word/theme/theme1.xml': CRC error";
    auto checked = pkg->check_entries();
    ASSERT_FALSE(checked);
    // Checking all entries and reading the damaged one must give the same message, with the
    // entry's name in it.
    EXPECT_EQ(checked.error().message, named);
    auto read = pkg->read_entry("word/theme/theme1.xml");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, named);
}

}  // namespace
}  // namespace tbn::ooxml
