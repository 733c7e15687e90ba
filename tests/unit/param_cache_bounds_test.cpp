/*
 * Checks the size bounds of the parameter cache, first on JSON values in memory and then on a real
 * cache file. cache_entry_refusal judges a single entry and drop_oldest_entries shrinks a whole
 * cache; store_cached_params is expected to apply both when it writes, and load_cached_params to
 * notice when the file has changed. The file tests share a fixture that starts each of them
 * without a cache folder.
 */
#include "engine/param_cache_bounds.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "engine/json_store.h"
#include "engine/param_cache.h"
#include "util/json.h"
#include "util/json_text.h"
#include "util/whole_file.h"

namespace tbn::engine {
namespace {

namespace fs = std::filesystem;

std::string text(std::size_t bytes, char fill = 'x') {
    return std::string(bytes, fill);
}

TEST(ParamCacheBounds, RefusesTheFirstBoundAnEntryPasses) {
    // Many tiny values reach the limit on their number while staying far below the limit on total
    // size.
    const auto many = [](std::size_t n) {
        Json values = Json::object();
        for (std::size_t i = 0; i < n; ++i) values["p" + std::to_string(i)] = "1";
        return values;
    };
    // Few but long values do the reverse: at 4000 bytes each one passes by itself, and only the
    // sum can be too large.
    const auto wide = [](std::size_t n, std::size_t bytes) {
        Json values = Json::object();
        for (std::size_t i = 0; i < n; ++i) values["p" + std::to_string(i)] = text(bytes);
        return values;
    };
    struct Case {
        std::string key;
        Json values;
        std::optional<std::string> refusal;
    };
    // Values are measured as JSON text. 2047 control characters are written as six bytes each, so
    // they come to 12284 with the quotes, and the two array strings, each short enough alone, come
    // to 6007 together. Sixteen wide values take about 64000 bytes and pass; a seventeenth, or a
    // key of 4000 bytes, brings the sum past 65536.
    const Case cases[] = {
        {"12", Json{{"year", "2024"}}, std::nullopt},
        {"12", Json::object(), std::nullopt},
        {"12", Json::array(), std::nullopt},            // stored as the empty entry by the callers
        {"12", Json{{"v", text(4094)}}, std::nullopt},  // 4096 bytes with its quotes
        {"12", Json{{"v", text(4095)}}, "A parameter value is longer than 4096 bytes: v"},
        {"12", Json{{"v", std::string(2047, '\1')}},
         "A parameter value is longer than 4096 bytes: v"},
        {"12", Json{{"v", Json::array({text(3000), text(3000)})}},
         "A parameter value is longer than 4096 bytes: v"},
        {"12", Json{{"v", 12345}}, std::nullopt},
        {"12", Json{{text(4097), "1"}}, "A parameter name is longer than 4096 bytes"},
        {text(4097), Json::object(), "A parameter cache key is longer than 4096 bytes"},
        {"12", many(256), std::nullopt},
        {"12", many(257), "More than 256 parameter values"},
        {"12", wide(16, 4000), std::nullopt},
        {"12", wide(17, 4000), "The parameter values are longer than 65536 bytes"},
        {text(4000), wide(16, 4000), "The parameter values are longer than 65536 bytes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cache_entry_refusal(c.key, c.values), c.refusal)
            << c.key.substr(0, 10) << " " << json_dump(c.values).substr(0, 60);
    }
}

TEST(ParamCacheBounds, OldestEntriesGiveWayButNeverTheKeptOne) {
    Json cache = Json::object();
    const Json entry = {{"v", text(4000)}};
    for (int i = 0; i < 400; ++i) cache["k" + std::to_string(i)] = entry;
    // The kept key sits first, where the oldest would go.
    Json ordered = Json::object();
    // The order of members stands for age, so this key has to go in before the loop adds the
    // others.
    ordered["first"] = entry;
    for (auto& [key, value] : cache.items()) ordered[key] = value;

    // The result tells whether anything was dropped; a second call on the shrunken cache returns
    // false.
    ASSERT_TRUE(drop_oldest_entries(ordered, "first"));
    const auto written = json_dump(ordered, 2).size();
    EXPECT_LE(written, kMaxCacheFileBytes);
    // One entry takes a little over 4000 bytes when written out, so the result may fall short of
    // the bound by about two entries at most.
    EXPECT_GT(written, kMaxCacheFileBytes - 2 * 4100);  // no more than needed went
    EXPECT_EQ(ordered.begin().key(), "first");
    EXPECT_TRUE(ordered.contains("k399"));
    EXPECT_FALSE(ordered.contains("k0"));
    // A cache within the bound stays as it is.
    const Json before = ordered;
    EXPECT_FALSE(drop_oldest_entries(ordered, "first"));
    EXPECT_EQ(ordered, before);
}

// Gives each test its own path and clears it before and after. The folder is left uncreated, so a
// first store has to make it.
class CacheFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tbn_cache_bounds_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        path_ = dir_ / "param_cache.json";
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_, path_;
};

TEST_F(CacheFile, AnUnchangedEntryIsNotWrittenAgain) {
    ASSERT_TRUE(store_cached_params(path_, "12", {{"year", "2024"}}));
    const auto before = fs::last_write_time(path_);
    // Two writes may fall within one clock tick and leave equal times, so the inode is compared as
    // well. A store with a changed value puts a new file in place, which shows as a new inode.
    const auto inode = [&] {
        struct stat st {};
        ::stat(path_.c_str(), &st);
        return st.st_ino;
    };
    const auto first = inode();
    ASSERT_TRUE(store_cached_params(path_, "12", {{"year", "2024"}}));
    EXPECT_EQ(inode(), first);
    EXPECT_EQ(fs::last_write_time(path_), before);
    ASSERT_TRUE(store_cached_params(path_, "12", {{"year", "2023"}}));
    EXPECT_NE(inode(), first);
}

TEST_F(CacheFile, StoreRefusesTooLargeValuesAndShrinksAGrownFile) {
    EXPECT_FALSE(store_cached_params(path_, "12", {{"v", text(5000)}}));
    // The refusal comes before anything is written, so not even an empty cache is left behind.
    EXPECT_FALSE(fs::exists(path_));
    Json entry = Json::object();
    // Fifteen values of 4002 bytes with quotes make about 60000, so the entry itself is within its
    // bounds and only the file is too large.
    for (int i = 0; i < 15; ++i) entry["p" + std::to_string(i)] = text(4000);
    Json grown = Json::object();
    for (int i = 0; i < 40; ++i) grown["old" + std::to_string(i)] = entry;
    fs::create_directories(dir_);
    // Written directly, since the store would not let a file grow this far. The temporary stream
    // closes at the end of the statement, so the size read next is complete.
    std::ofstream(path_) << json_dump(grown);
    ASSERT_GT(fs::file_size(path_), 2 * kMaxCacheFileBytes);
    // Even an unchanged entry rewrites a file past the bound.
    ASSERT_TRUE(store_cached_params(path_, "old39", entry));
    EXPECT_LE(fs::file_size(path_), kMaxCacheFileBytes);
    const auto cache = load_json_store(path_);
    ASSERT_TRUE(cache);
    EXPECT_TRUE(cache->contains("old39"));
    EXPECT_FALSE(cache->contains("old0"));
}

}  // namespace
}  // namespace tbn::engine

namespace tbn::engine {
namespace {

TEST_F(CacheFile, AFileChangedOutsideIsReadAgain) {
    ASSERT_TRUE(store_cached_params(path_, "12", {{"year", "2024"}}));
    // This first load matters: it gives the loader contents it could wrongly return again after
    // the edit.
    EXPECT_EQ(load_cached_params(path_, "12"), (Json{{"year", "2024"}}));
    // The same size, written in place: its times tell (set apart here, as an editor a clock
    // tick later would leave them).
    const std::string text = read_whole_file(path_).value();
    std::string changed = text;
    // Four characters replace four, so the size cannot give the change away. If the year were not
    // in the file, replace would throw on npos.
    changed.replace(changed.find("2024"), 4, "1999");
    ASSERT_EQ(changed.size(), text.size());
    const auto written = fs::last_write_time(path_);
    // Opening for both reading and writing avoids truncation and keeps the same file, so the inode
    // gives no hint either.
    std::ofstream(path_, std::ios::binary | std::ios::in | std::ios::out) << changed;
    fs::last_write_time(path_, written + std::chrono::seconds(1));
    EXPECT_EQ(load_cached_params(path_, "12"), (Json{{"year", "1999"}}));
    fs::remove(path_);
    // Once the file is gone the earlier values must not linger: the load gives an empty object.
    EXPECT_EQ(load_cached_params(path_, "12"), Json::object());
}

}  // namespace
}  // namespace tbn::engine
