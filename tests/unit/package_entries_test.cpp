/*
 * Builds small zip archives in memory with ZipWriter and hands them to unpack_package, then checks
 * what is kept, what is passed over and which ErrorKind a failure carries. The steps the unpacking
 * leans on are also called directly: safe_entry_path for names, decode_entry_name for their
 * encoding, read_alias_list for the alias text. No files on disk and no shared state are involved,
 * so the tests can run in any order.
 */
#include "transfer/package_entries.h"

#include <gtest/gtest.h>

#include "ooxml/zip_writer.h"
#include "transfer/transfer_limits.h"

namespace tbn::transfer {
namespace {

TEST(PackageEntries, UnsafeNamesArePassedOver) {
    struct Case {
        const char* name;
        const char* path;  // nullptr: skipped
    };
    // A backslash counts as a separator, so the second name comes back with a slash and the
    // seventh is refused as absolute. Dots matter only as a whole segment: "..x.xlsx" stays, while
    // ".." and "." are refused rather than resolved. Device names are refused in either case and
    // with an extension, but "console" merely starts with one.
    const Case cases[] = {
        {"templates/a.xlsx", "templates/a.xlsx"},
        {"templates\\b.xlsx", "templates/b.xlsx"},
        {"templates/..x.xlsx", "templates/..x.xlsx"},
        {"templates/../evil.xlsx", nullptr},
        {"../evil.xlsx", nullptr},
        {"/etc/passwd", nullptr},
        {"\\share\\x", nullptr},
        {"C:/x.xlsx", nullptr},
        {"templates/a:b.xlsx", nullptr},
        {"templates/a\tb.xlsx", nullptr},
        {"templates/con.xlsx", nullptr},
        {"templates/COM1", nullptr},
        {"templates/lpt9.txt", nullptr},
        {"templates/console.xlsx", "templates/console.xlsx"},
        {"./config.xml", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto path = safe_entry_path(c.name);
        if (c.path == nullptr)
            EXPECT_FALSE(path.has_value()) << c.name;
        else
            EXPECT_EQ(path.value_or("<skipped>"), c.path) << c.name;
    }
}

TEST(PackageEntries, NamesDecodeAsUtf8ThenGbkThenCp437) {
    // Stands in for a real GBK decoder and knows a single name. On all other bytes it returns
    // nullopt, which sends decode_entry_name on to the second field, the CP437 text.
    GbkDecoder gbk = [](std::string_view bytes) -> std::optional<std::string> {
        if (bytes == "\xca\xfd\xbe\xdd.xlsx") return "数据.xlsx";
        return std::nullopt;
    };
    EXPECT_EQ(decode_entry_name({"数据.xlsx", "ignored", 0}, gbk), "数据.xlsx");
    // 0xCA opens a two-byte UTF-8 sequence but 0xFD cannot continue it, so the UTF-8 reading fails
    // and GBK is asked next.
    EXPECT_EQ(decode_entry_name({"\xca\xfd\xbe\xdd.xlsx", "cp437", 0}, gbk), "数据.xlsx");
    EXPECT_EQ(decode_entry_name({"\x81.txt", "ü.txt", 0}, gbk), "ü.txt");
}

TEST(PackageEntries, UnpackKeepsTheKindsTheImportReads) {
    ooxml::ZipWriter writer;
    // Each entry holds its own name as content, so config_xml must read "config.xml". Of the rest
    // only "templates/a.txt" survives: the nested file, the folder entry, the stray file and the
    // ".." path are skipped, and the repeated name adds no second template.
    for (const char* name : {"config.xml", "templates/a.txt", "templates/sub/b.txt", "templates/",
                             "other.txt", "templates/../c.txt", "templates/a.txt"})
        ASSERT_TRUE(writer.add_entry(name, name).has_value());
    auto bytes = writer.finish();
    ASSERT_TRUE(bytes.has_value());
    auto package = unpack_package(*bytes, nullptr, nullptr);
    ASSERT_TRUE(package.has_value()) << package.error().message;
    EXPECT_EQ(package->config_xml.value_or(""), "config.xml");
    EXPECT_FALSE(package->alias_list.has_value());
    ASSERT_EQ(package->templates.size(), 1u);
    EXPECT_EQ(package->templates[0].file_name, "a.txt");
}

TEST(PackageEntries, DamageIsTheCallersFault) {
    auto not_zip = unpack_package("plain text", nullptr, nullptr);
    ASSERT_FALSE(not_zip.has_value());
    EXPECT_EQ(not_zip.error().kind, ErrorKind::Refused);
}

// What went wrong decides the answer: damage is the request's fault, a breach of a limit is
// told apart by its kind (whatever its text), and the first failure stops the unpacking.
TEST(PackageEntries, FailuresCarryTheirKind) {
    auto zip_of = [](const std::vector<std::pair<std::string, std::string>>& entries) {
        ooxml::ZipWriter writer;
        for (const auto& [name, data] : entries) EXPECT_TRUE(writer.add_entry(name, data));
        return writer.finish().value_or("");
    };
    // An entry that inflates to more than its headers declare (10 bytes): a bomb like any other.
    auto understated = zip_of({{"config.xml", std::string(1000, 'z')}});
    // Writes v as four little-endian bytes, the zip byte order: 10 becomes 0A 00 00 00.
    auto put32 = [&understated](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) understated[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // The uncompressed size sits 22 bytes into the local header, which starts the archive, and 24
    // bytes into the central directory record. Both are changed so that the two headers agree.
    put32(22, 10);
    const auto central = understated.find("PK\x01\x02");
    // Without this stop, npos + 24 would wrap round to 23 and the next write would land in the
    // local header.
    ASSERT_NE(central, std::string::npos);
    put32(central + 24, 10);
    struct Case {
        const char* what;
        std::string bytes;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"not a zip", "plain text", ErrorKind::Refused},
        {"an entry longer than declared", understated, ErrorKind::TooLarge},
        {"a config.xml beyond its size",
         zip_of({{"config.xml", std::string(kMaxConfigTextBytes + 1, ' ')}}), ErrorKind::TooLarge},
        {"a template an upload refuses", zip_of({{"templates/a.pdf", "x"}}), ErrorKind::Refused},
    };
    for (const auto& c : cases) {
        auto package = unpack_package(c.bytes, nullptr, nullptr);
        ASSERT_FALSE(package.has_value()) << c.what;
        EXPECT_EQ(package.error().kind, c.kind) << c.what << ": " << package.error().message;
    }
}

// An array of alias and target pairs folds into one object keyed by alias. Any other shape, broken
// JSON, invalid UTF-8 or an absent list gives an empty result instead of an error.
TEST(PackageEntries, AliasListOnlyFromAnArray) {
    EXPECT_EQ(read_alias_list(R"([{"alias":"a","target":"x"}])").dump(), R"({"a":"x"})");
    for (const char* text : {R"({"a":"x"})", "not json", "\xff[]"})
        EXPECT_EQ(read_alias_list(std::string(text)).size(), 0u) << text;
    EXPECT_EQ(read_alias_list(std::nullopt).size(), 0u);
}

}  // namespace
}  // namespace tbn::transfer
