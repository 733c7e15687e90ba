#include "ooxml/zip_entries.h"

#include <gtest/gtest.h>

#include "ooxml/zip_writer.h"

namespace tbn::ooxml {
namespace {

std::string archive_of(const std::vector<std::pair<std::string, std::string>>& entries) {
    ZipWriter writer;
    for (const auto& [name, data] : entries) EXPECT_TRUE(writer.add_entry(name, data).has_value());
    return writer.finish().value();
}

void put32(std::string& zip, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST(ZipEntries, NamesAreKeptAsStored) {
    auto zip = archive_of({{"templates/../x", "a"}, {"数据.xlsx", "b"}});
    auto archive = ZipEntries::open_bytes(zip);
    ASSERT_TRUE(archive.has_value()) << archive.error().message;
    ASSERT_EQ(archive->entries().size(), 2u);
    EXPECT_EQ(archive->entries()[0].raw_name, "templates/../x");
    EXPECT_EQ(archive->entries()[1].raw_name, "数据.xlsx");
    EXPECT_EQ(archive->read(1).value(), "b");
}

TEST(ZipEntries, LimitsHoldOnTheDirectory) {
    const std::string big(5000, 'z');
    struct Case {
        ZipEntryLimits limits;
        bool refused;
    };
    const Case cases[] = {
        {{2, 5000, 10000}, false},
        {{1, 5000, 10000}, true},   // entry count
        {{2, 4999, 10000}, true},   // one entry's size
        {{2, 5000, 5000}, true},    // the total
    };
    auto zip = archive_of({{"a", big}, {"b", "x"}});
    for (const auto& c : cases) {
        auto archive = ZipEntries::open_bytes(zip, c.limits);
        EXPECT_EQ(!archive.has_value(), c.refused) << c.limits.max_total_size;
        if (!archive) {
            EXPECT_EQ(archive.error().message, kZipLimitExceeded);
        }
    }
}

TEST(ZipEntries, AnEntryLongerThanDeclaredIsCutOff) {
    auto zip = archive_of({{"a", std::string(100000, 'z')}});
    // Declare 10 bytes in the local and the central header.
    put32(zip, 22, 10);
    std::size_t central = zip.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    put32(zip, central + 24, 10);
    auto archive = ZipEntries::open_bytes(zip);
    ASSERT_TRUE(archive.has_value()) << archive.error().message;
    EXPECT_EQ(archive->entries()[0].size, 10u);
    auto content = archive->read(0);
    EXPECT_FALSE(content.has_value());
}

TEST(ZipEntries, NoArchiveIsAZipError) {
    auto archive = ZipEntries::open_bytes("no zip here");
    ASSERT_FALSE(archive.has_value());
    EXPECT_TRUE(archive.error().message.starts_with("ZipError: "));
}

}  // namespace
}  // namespace tbn::ooxml
