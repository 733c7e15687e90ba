#include "util/text_spool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "spool_files.h"

namespace tbn {
namespace {

// Numbered lines, so that a piece out of order or lost shows in the comparison.
std::string numbered_text(std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

std::string read_back(SpoolFile& file, std::size_t piece) {
    std::string whole, part;
    for (;;) {
        auto read = file.read_piece(part, piece);
        EXPECT_TRUE(read) << read.error().message;
        if (!read || part.empty()) return whole;
        whole += part;
    }
}

TEST(TextSpool, GivesBackWhatWasWrittenFromMemoryOrFile) {
    const int before = testing_support::open_spool_files();
    struct Case {
        std::size_t memory_limit;
        std::size_t lines;
        bool spills;
    };
    // Below the limit, exactly at it, and several pieces past it.
    const std::string exact = numbered_text(100);
    for (const Case c :
         {Case{SIZE_MAX, 200'000, false}, Case{1 << 20, 10, false}, Case{exact.size(), 100, true},
          Case{0, 0, false}, Case{4096, 200'000, true}}) {
        const std::string expected = numbered_text(c.lines);
        TextSpool spool(c.memory_limit);
        // Written as an answer writer does: small appends, settled now and then.
        for (std::size_t at = 0; at < expected.size(); at += 1000) {
            spool.text() += expected.substr(at, 1000);
            spool.settle();
        }
        auto done = spool.finish();
        ASSERT_TRUE(done) << done.error().message;
        SCOPED_TRACE(std::to_string(c.memory_limit) + " " + std::to_string(c.lines));
        ASSERT_EQ(done->file != nullptr, c.spills);
        if (!c.spills) {
            EXPECT_EQ(done->text, expected);
            continue;
        }
        EXPECT_TRUE(done->text.empty());
        EXPECT_EQ(done->file->size(), expected.size());
        EXPECT_EQ(testing_support::open_spool_files(), before + 1);
        EXPECT_EQ(read_back(*done->file, 7777), expected);
    }
    // Each file went with its last owner.
    EXPECT_EQ(testing_support::open_spool_files(), before);
}

TEST(TextSpool, AnUnfinishedSpoolLeavesNoFile) {
    const int before = testing_support::open_spool_files();
    {
        TextSpool spool(16);
        spool.text() = numbered_text(1000);
        spool.settle();
        EXPECT_EQ(testing_support::open_spool_files(), before + 1);
    }
    EXPECT_EQ(testing_support::open_spool_files(), before);
}

}  // namespace
}  // namespace tbn
