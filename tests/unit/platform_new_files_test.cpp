/*
 * Exercises place_new_file in a real temporary folder. A call must create the file whole and
 * readable by its owner alone, tell by its bool whether it was the one that made it, and leave an
 * existing file untouched. Failure to place the file is an error, distinct from the false of a
 * file already there. The fixture gives each test an empty folder, and names() lists it so that a
 * leftover temporary file shows.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/new_files.h"

namespace tbn::platform {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class NewFileTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep test processes that run side by side apart; the
        // remove_all below clears what an earlier process with the same id may have left.
        dir_ = fs::temp_directory_path() /
               ("tbn_new_files_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_))
            found.push_back(entry.path().filename().string());
        return found;
    }
    fs::path dir_;
};

TEST_F(NewFileTest, MadeOnceAndNeverReplaced) {
    const auto path = dir_ / "secret.key";
    auto made = place_new_file(path, "first");
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_TRUE(*made);
    EXPECT_EQ(read_text(path), "first");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_nlink, 1u);  // the temporary name went
    // An existing file, also an empty one, stays as it is.
    auto again = place_new_file(path, "second");
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_FALSE(*again);
    EXPECT_EQ(read_text(path), "first");
    // The unnamed stream creates an empty file and closes it at the end of this statement, before
    // place_new_file looks at it.
    std::ofstream(dir_ / "blank").flush();
    auto blank = place_new_file(dir_ / "blank", "third");
    ASSERT_TRUE(blank);
    EXPECT_FALSE(*blank);
    EXPECT_EQ(read_text(dir_ / "blank"), "");
    EXPECT_EQ(names().size(), 2u);
}

TEST_F(NewFileTest, OfWritersAtOnceOneWinsAndAllFindItWhole) {
    const auto path = dir_ / "key";
    constexpr int writers = 16;
    std::atomic<int> winners = 0, go = 0;
    std::vector<std::string> seen(writers);
    std::vector<std::thread> threads;
    for (int i = 0; i < writers; ++i) {
        threads.emplace_back([&, i] {
            // Each thread counts itself in and waits until all 16 have, so that the calls overlap
            // instead of running one after another.
            go.fetch_add(1);
            while (go.load() < writers) std::this_thread::yield();
            // Each writer repeats a letter of its own 4096 times, so a mixed or half-written file
            // would differ from the winner's text.
            auto made = place_new_file(path, std::string(4096, static_cast<char>('a' + i)));
            if (made && *made) winners.fetch_add(1);
            // Losers read too, right after their call returns, so the file must be whole by then.
            // Each thread touches only its own element, so the vector needs no lock.
            seen[i] = read_text(path);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(winners.load(), 1);
    const std::string won = read_text(path);
    EXPECT_EQ(won.size(), 4096u);
    for (const auto& text : seen) EXPECT_EQ(text, won);
    EXPECT_EQ(names(), std::vector<std::string>{"key"});
}

TEST_F(NewFileTest, AFolderThatCannotTakeItIsAFailure) {
    auto made = place_new_file(dir_ / "missing" / "key", "x");
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().message.find((dir_ / "missing").string()), std::string::npos)
        << made.error().message;
}

}  // namespace
}  // namespace tbn::platform
