/*
 * Checks that text appended to a TextSpool comes back byte for byte, whether it stayed in memory
 * or moved to a temporary file. Text goes in through text(), settle() after an append lets it
 * spill once it reaches the limit, and finish() hands over either the text or a SpoolFile that is
 * read in pieces. The spool tests compare the count of open spool files with the count at their
 * start, so a file left open shows. SpoolFile::open gives the same reading interface over a file
 * already stored on disk.
 */
#include "util/text_spool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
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

// An empty piece marks the end; a failed read is recorded and also ends the loop, which returns
// what was gathered so far.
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
    // Reaching the limit is enough to spill: numbered_text(100) is 10 * 7 + 90 * 8 = 790 bytes,
    // and a limit of 790 spills it. With limit 0 and no text the append loop does not run, so
    // settle() is not called and finish() must return empty text without a file.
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
        // The files of earlier cases closed with their spool and result at the end of each pass,
        // so one is open here.
        EXPECT_EQ(testing_support::open_spool_files(), before + 1);
        // The 200,000 lines make 2,288,890 bytes, no multiple of 7777, so the last piece has to be
        // a short one.
        EXPECT_EQ(read_back(*done->file, 7777), expected);
    }
    // Each file went with its last owner.
    EXPECT_EQ(testing_support::open_spool_files(), before);
}

TEST(TextSpool, AnUnfinishedSpoolLeavesNoFile) {
    const int before = testing_support::open_spool_files();
    {
        // finish() is not called, so the spool's destructor has to close the file that settle()
        // opened.
        TextSpool spool(16);
        spool.text() = numbered_text(1000);
        spool.settle();
        EXPECT_EQ(testing_support::open_spool_files(), before + 1);
    }
    EXPECT_EQ(testing_support::open_spool_files(), before);
}

TEST(TextSpool, SpillsIntoItsFolderWithoutLeavingAName) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("tbn-spool-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path folder = root / "made" / "here";  // made when first needed
    const int before = testing_support::open_spool_files();
    const std::string expected = numbered_text(10'000);
    {
        TextSpool spool(1024, folder);
        spool.text() = expected;
        spool.settle();
        auto done = spool.finish();
        ASSERT_TRUE(done) << done.error().message;
        ASSERT_TRUE(done->file);
        EXPECT_TRUE(fs::is_empty(folder));
        // The open file is the one made in the folder, its name gone.
        bool inside = false;
        // On Linux the link of an open but unlinked file still shows its old path, followed by
        // "(deleted)".
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const auto target = fs::read_symlink(entry.path(), ec).string();
            inside = inside || (target.starts_with((folder / kSpoolFilePrefix).string()) &&
                                target.ends_with("(deleted)"));
        }
        EXPECT_TRUE(inside);
        EXPECT_EQ(read_back(*done->file, 4096), expected);
    }
    EXPECT_EQ(testing_support::open_spool_files(), before);
    // A folder that cannot be made is named in the failure; nothing is left open.
    std::ofstream(root / "file") << "x";
    // A regular file stands where a parent folder is needed, so creating the folder fails even for
    // a privileged user.
    TextSpool blocked(16, root / "file" / "below");
    blocked.text() = expected;
    blocked.settle();
    auto failed = blocked.finish();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.starts_with(
        "Could not create a temporary file: cannot create " + (root / "file" / "below").string()))
        << failed.error().message;
    EXPECT_EQ(testing_support::open_spool_files(), before);
    fs::remove_all(root);
}

TEST(SpoolFile, OpensAStoredFileAsItIsWhenOpened) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("tbn-sent-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "folder");
    const std::string expected = numbered_text(5000);
    std::ofstream(root / "stored", std::ios::binary) << expected;
    auto opened = SpoolFile::open(root / "stored");
    ASSERT_TRUE(opened) << opened.error().message;
    // Removed after the open: what was opened is still sent whole.
    fs::remove(root / "stored");
    EXPECT_EQ((*opened)->size(), expected.size());
    EXPECT_EQ(read_back(**opened, 1000), expected);
    std::ofstream(root / "empty").flush();
    auto empty = SpoolFile::open(root / "empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ((*empty)->size(), 0u);
    EXPECT_EQ(read_back(**empty, 10), "");
    // POSIX lets a directory be opened for reading, so refusing "folder" takes more than a failed
    // open.
    for (const char* name : {"folder", "missing"}) {
        auto refused = SpoolFile::open(root / name);
        EXPECT_FALSE(refused) << name;
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace tbn
