#include "transfer/package_entries.h"

#include <gtest/gtest.h>

#include "ooxml/zip_writer.h"

namespace tbn::engine {
namespace {

TEST(PackageEntries, UnsafeNamesArePassedOver) {
    struct Case {
        const char* name;
        const char* path;  // nullptr: skipped
    };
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
    GbkDecoder gbk = [](std::string_view bytes) -> std::optional<std::string> {
        if (bytes == "\xca\xfd\xbe\xdd.xlsx") return "数据.xlsx";
        return std::nullopt;
    };
    EXPECT_EQ(decode_entry_name({"数据.xlsx", "ignored", 0}, gbk), "数据.xlsx");
    EXPECT_EQ(decode_entry_name({"\xca\xfd\xbe\xdd.xlsx", "cp437", 0}, gbk), "数据.xlsx");
    EXPECT_EQ(decode_entry_name({"\x81.txt", "ü.txt", 0}, gbk), "ü.txt");
}

TEST(PackageEntries, UnpackKeepsTheKindsTheImportReads) {
    ooxml::ZipWriter writer;
    for (const char* name : {"config.xml", "templates/a.txt", "templates/sub/b.txt",
                             "templates/", "other.txt", "templates/../c.txt", "templates/a.txt"})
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
    EXPECT_EQ(not_zip.error().fault, TransferFault::BadInput);
}

TEST(PackageEntries, AliasListOnlyFromAnArray) {
    EXPECT_EQ(read_alias_list(R"([{"alias":"a","target":"x"}])").dump(), R"({"a":"x"})");
    for (const char* text : {R"({"a":"x"})", "not json", "\xff[]"})
        EXPECT_EQ(read_alias_list(std::string(text)).size(), 0u) << text;
    EXPECT_EQ(read_alias_list(std::nullopt).size(), 0u);
}

}  // namespace
}  // namespace tbn::engine
