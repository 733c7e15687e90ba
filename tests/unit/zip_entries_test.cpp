/*
 * Builds small archives with ZipWriter and reads them back through ZipEntries. Opening checks the
 * entry count and the declared sizes against the limits. Reading then holds the unpacked bytes to
 * the declared size or the caller's cap, since a header can declare less than the data holds. Both
 * refusals carry the same message and kind, which sets them apart from a broken archive or a
 * sink's own failure.
 */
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

// ZIP stores its numbers lowest byte first; at + 3 must lie inside the archive.
void put32(std::string& zip, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST(ZipEntries, NamesAreKeptAsStored) {
    auto zip = archive_of({{"templates/../x", "a"}, {"数据.xlsx", "b"}});
    auto archive = ZipEntries::open_bytes(zip);
    ASSERT_TRUE(archive.has_value()) << archive.error().message;
    ASSERT_EQ(archive->entries().size(), 2u);
    // The ".." is neither resolved nor refused, so a caller that turns names into paths has to
    // check them itself.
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
        {{1, 5000, 10000}, true},  // entry count
        {{2, 4999, 10000}, true},  // one entry's size
        {{2, 5000, 5000}, true},   // the total
    };
    // The contents are 5000 + 1 = 5001 bytes, so a total limit of 5000 refuses them though each
    // entry fits. Limits equal to the count and the largest entry are accepted.
    auto zip = archive_of({{"a", big}, {"b", "x"}});
    for (const auto& c : cases) {
        auto archive = ZipEntries::open_bytes(zip, c.limits);
        EXPECT_EQ(!archive.has_value(), c.refused) << c.limits.max_total_size;
        if (!archive) {
            EXPECT_EQ(archive.error().message, kZipLimitExceeded);
            EXPECT_EQ(archive.error().kind, ErrorKind::TooLarge);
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
    ASSERT_FALSE(content.has_value());
    // A bomb like any other, not damage: callers answer it as the limits' refusal.
    EXPECT_EQ(content.error().message, kZipLimitExceeded);
    EXPECT_EQ(content.error().kind, ErrorKind::TooLarge);
}

TEST(ZipEntries, ReadIntoHandsChunksAndHoldsItsCap) {
    const std::string data(200000, 'q');
    auto zip = archive_of({{"a", data}});
    auto archive = ZipEntries::open_bytes(zip);
    ASSERT_TRUE(archive.has_value());
    std::string got;
    std::size_t chunks = 0;
    auto sink = [&](std::string_view chunk) {
        got.append(chunk);
        ++chunks;
        return Result<void>{};
    };
    ASSERT_TRUE(archive->read_into(0, data.size(), sink).has_value());
    EXPECT_EQ(got, data);
    EXPECT_GT(chunks, 1u);
    // A cap one byte short of the data is enough for a refusal. Chunks may have reached the sink
    // by then, so got is compared before this call.
    auto capped = archive->read_into(0, data.size() - 1, sink);
    ASSERT_FALSE(capped.has_value());
    EXPECT_EQ(capped.error().message, kZipLimitExceeded);
    EXPECT_EQ(capped.error().kind, ErrorKind::TooLarge);
    // The sink's error ends the read and comes back with its message unchanged.
    auto refused = archive->read_into(
        0, data.size(), [](std::string_view) -> Result<void> { return fail("disk full"); });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "disk full");
    EXPECT_EQ(refused.error().kind, ErrorKind::Failure) << "a sink's own failure keeps its kind";
}

TEST(ZipEntries, NoArchiveIsAZipError) {
    auto archive = ZipEntries::open_bytes("no zip here");
    ASSERT_FALSE(archive.has_value());
    EXPECT_TRUE(archive.error().message.starts_with("ZipError: "));
}

}  // namespace
}  // namespace tbn::ooxml
