/*
 * Tests the JSON files that hold cached parameters and marker aliases, from the plain load and
 * save up to the entry functions built on them. An entry change loads the whole object, alters it
 * and saves it again, so the tests look at the file afterwards as well as at the returned result.
 * Two rules run through them: a missing file counts as an empty object, while a damaged one is an
 * error and must not be overwritten. Member order is checked too, because it is visible in the
 * saved text.
 */
#include "engine/json_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "engine/alias_manager.h"
#include "engine/param_cache.h"
#include "util/json.h"

namespace tbn::engine {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder named after it, so tests running at the same time do not touch each
// other's files.
class StoreFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tbn_store_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted earlier run may have left, since TearDown would not have run
        // then.
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // SetUp does not create these folders, so the first save in a test also has to make them.
    fs::path file(const std::string& name) const { return dir_ / "uploads" / "data" / name; }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Puts text on disk without going through the store, which is how the tests plant damaged
    // files. The stream is a temporary and closes at the end of the statement, so the text can be
    // read back at once.
    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path dir_;
};

TEST_F(StoreFiles, SaveWritesPrettyJsonAndCreatesFolders) {
    const fs::path path = file("param_cache.json");
    ASSERT_TRUE(save_json_store(path, Json{{"12", {{"year", "2024"}}}}));
    EXPECT_EQ(read(path), "{\n  \"12\": {\n    \"year\": \"2024\"\n  }\n}");
    ASSERT_TRUE(save_json_store(path, Json{{"销售", Json::array()}, {"e", Json::object()}}));
    EXPECT_EQ(read(path), "{\n  \"销售\": [],\n  \"e\": {}\n}");
    // A save goes through a temporary file that is renamed over the target; after two saves only
    // the target may remain in the folder.
    for (const auto& entry : fs::directory_iterator(path.parent_path())) {
        EXPECT_EQ(entry.path().filename(), "param_cache.json") << "temporary file left behind";
    }
}

TEST_F(StoreFiles, LoadReadsObjectsAndRefusesDamage) {
    const fs::path path = file("s.json");
    auto missing = load_json_store(path);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, Json::object());
    write(path, R"({"b": 1, "a": 2, "b": 3})");
    EXPECT_EQ(load_json_store(path)->dump(), R"({"b":3,"a":2})");
    // Valid JSON that is not an object is refused like broken text, and so is an empty file,
    // although a missing one loads as an empty object.
    for (const std::string bad : {"[1, 2]", "{\"a\": ", "", "\"text\"", "{\"a\": \"\xFF\"}"}) {
        write(path, bad);
        EXPECT_FALSE(load_json_store(path)) << bad;
    }
}

TEST_F(StoreFiles, FailedWriteIsReportedAndKeepsOldContent) {
    const fs::path path = file("s.json");
    ASSERT_TRUE(save_json_store(path, Json{{"a", 1}}));
    fs::create_directories(dir_ / "blocker");
    write(dir_ / "plain_file", "x");
    // plain_file is a regular file, so nothing can be created beneath it and the save has to
    // report failure.
    EXPECT_FALSE(save_json_store(dir_ / "plain_file" / "s.json", Json{{"a", 2}}));
    // The target is a folder: the rename fails and nothing of the new text stays.
    EXPECT_FALSE(save_json_store(dir_ / "blocker", Json{{"a", 2}}));
    EXPECT_TRUE(fs::is_directory(dir_ / "blocker"));
    EXPECT_EQ(read(path), "{\n  \"a\": 1\n}");
}

TEST_F(StoreFiles, ParamCacheEntries) {
    const fs::path path = file("param_cache.json");
    EXPECT_EQ(load_cached_params(path, "12"), Json::object());
    ASSERT_TRUE(store_cached_params(path, "12", {{"year", "2024"}}));
    ASSERT_TRUE(store_cached_params(path, "ds_3", {{"r", "East"}}));
    ASSERT_TRUE(store_cached_params(path, "7", {{"x", 1}}));
    // Storing replaces the whole entry instead of merging: "year" is gone afterwards, while "12"
    // keeps its first place.
    ASSERT_TRUE(store_cached_params(path, "12", {{"month", 3}}));
    EXPECT_EQ(load_json_store(path)->dump(),
              R"({"12":{"month":3},"ds_3":{"r":"East"},"7":{"x":1}})");
    EXPECT_EQ(load_cached_params(path, "12"), (Json{{"month", 3}}));

    ASSERT_TRUE(remove_cached_params(path, "12"));
    // Removal moves the last member into the gap instead of shifting the rest, so 12, ds_3, 7
    // becomes 7, ds_3.
    EXPECT_EQ(load_json_store(path)->dump(), R"({"7":{"x":1},"ds_3":{"r":"East"}})");
    ASSERT_TRUE(remove_cached_params(path, "absent"));
    // No key at all means clear the whole cache.
    ASSERT_TRUE(remove_cached_params(path, std::nullopt));
    EXPECT_EQ(read(path), "{}");

    // An entry that is not an object is read as no parameters, not as an error.
    write(path, R"({"s": "text", "a": [1]})");
    EXPECT_EQ(load_cached_params(path, "s"), Json::object());
    EXPECT_EQ(load_cached_params(path, "a"), Json::object());
}

// The file is written even when nothing was removed, in contrast to remove_alias_entry, which
// leaves it untouched.
TEST_F(StoreFiles, RemovingAbsentKeyStillWritesTheCache) {
    const fs::path path = file("param_cache.json");
    ASSERT_TRUE(remove_cached_params(path, "x"));
    EXPECT_EQ(read(path), "{}");
}

// Reading falls back to no parameters, but a change must fail: saving on top of that fallback
// would replace the damaged file with a single entry.
TEST_F(StoreFiles, DamagedCacheIsNeverReplaced) {
    const fs::path path = file("param_cache.json");
    write(path, "[\"not an object\"]");
    EXPECT_EQ(load_cached_params(path, "1"), Json::object());
    EXPECT_FALSE(store_cached_params(path, "1", {{"a", 1}}));
    EXPECT_FALSE(remove_cached_params(path, std::nullopt));
    EXPECT_EQ(read(path), "[\"not an object\"]");
}

// Each change rewrites the whole file, so two unguarded changes could load the same state and the
// later save would drop the other's entry. Keys are t * 100 + i, so thread 3 writes 300 to 309 and
// no two threads share a key; all 80 must survive.
TEST_F(StoreFiles, ConcurrentChangesLoseNothing) {
    const fs::path path = file("param_cache.json");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                (void)store_cached_params(path, std::to_string(t * 100 + i), {{"i", i}});
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(load_json_store(path)->size(), 80u);
}

TEST_F(StoreFiles, AliasEntries) {
    const fs::path path = file("marker_aliases.json");
    ASSERT_TRUE(put_alias_entry(path, "a", "sales.amount SUM"));
    ASSERT_TRUE(put_alias_entry(path, "b", "x"));
    ASSERT_TRUE(put_alias_entry(path, "c", "y"));
    ASSERT_TRUE(put_alias_entry(path, "a", "sales.total"));
    EXPECT_EQ(load_alias_map(path)->dump(), R"({"a":"sales.total","b":"x","c":"y"})");
    EXPECT_EQ(find_alias_entry(path, "b"), Json("x"));
    EXPECT_EQ(find_alias_entry(path, "B"), std::nullopt);

    // The unchanged write time shows that removing an unknown name does not save the file at all.
    const auto before = fs::last_write_time(path);
    EXPECT_EQ(remove_alias_entry(path, "zz"), false);
    EXPECT_EQ(fs::last_write_time(path), before);
    EXPECT_EQ(remove_alias_entry(path, "a"), true);
    // The last member fills the gap here too: a, b, c without "a" becomes c, b.
    EXPECT_EQ(load_alias_map(path)->dump(), R"({"c":"y","b":"x"})");
}

TEST_F(StoreFiles, ManyAliasesPutInOneWrite) {
    const fs::path path = file("marker_aliases.json");
    ASSERT_TRUE(put_alias_entry(path, "b", "old"));
    // Within one batch the last value for a name wins, but its place comes from its first
    // appearance: "a" follows the existing "b" and ends as "4".
    ASSERT_TRUE(put_alias_entries(path, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"a", "4"}}));
    EXPECT_EQ(load_alias_map(path)->dump(), R"({"b":"2","a":"4","c":"3"})");
    ASSERT_TRUE(put_alias_entries(path, {}));
    EXPECT_EQ(load_alias_map(path)->dump(), R"({"b":"2","a":"4","c":"3"})");

    // Enough new names to move the object's storage many times over.
    AliasWrites many;
    for (int i = 0; i < 3000; ++i) many.emplace_back("k" + std::to_string(i), "v");
    many.emplace_back("k0", "last");
    ASSERT_TRUE(put_alias_entries(path, many));
    auto map = load_alias_map(path);
    ASSERT_TRUE(map);
    // 3 names from before plus 3000 new ones; the second "k0" only changes a value.
    EXPECT_EQ(map->size(), 3003u);
    EXPECT_EQ(map->begin().key(), "b");
    EXPECT_EQ((*map)["k0"], "last");
    EXPECT_EQ(std::next(map->begin(), 3).key(), "k0");
}

// The rows run in order against one file, so each `after` builds on the rows before it. A result
// of false means the mode's condition was not met and the file kept its content.
TEST_F(StoreFiles, AliasPutModesTestAndWriteTogether) {
    const fs::path path = file("marker_aliases.json");
    ASSERT_TRUE(put_alias_entry(path, "a", "1"));
    struct Case {
        std::string_view name;
        AliasPut mode;
        bool written;
        std::string_view after;
    };
    const Case cases[] = {
        {"a", AliasPut::OnlyNew, false, R"({"a":"1"})"},
        {"b", AliasPut::OnlyExisting, false, R"({"a":"1"})"},
        {"b", AliasPut::OnlyNew, true, R"({"a":"1","b":"v"})"},
        {"a", AliasPut::OnlyExisting, true, R"({"a":"v","b":"v"})"},
        {"c", AliasPut::Any, true, R"({"a":"v","b":"v","c":"v"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(put_alias_entry(path, c.name, "v", c.mode), c.written) << c.name;
        EXPECT_EQ(load_alias_map(path)->dump(), c.after) << c.name;
    }
    const fs::path damaged = file("damaged.json");
    write(damaged, "[1]");
    // has_value() separates a store that could not be read from a valid answer of false.
    EXPECT_FALSE(put_alias_entry(damaged, "a", "x", AliasPut::OnlyExisting).has_value());
    EXPECT_EQ(read(damaged), "[1]");
}

TEST_F(StoreFiles, AliasExpansion) {
    // "n" holds a number and so expands to nothing; the value of "loop" looks like an alias
    // itself, to show that inserted text is not expanded again.
    const AliasMap aliases = {
        {"a", "sales.amount SUM"}, {"b", "B"}, {"销售", "s.x"}, {"n", 5}, {"loop", "&b&"}};
    // Matching goes left to right and a closing "&" is not reused to open the next name. In
    // "&a&b&" the first three characters are replaced and "b&" stays; in "&x&b&" the unknown "&x&"
    // is passed over whole, so "b" is not expanded either.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{% &a& %}", "{% sales.amount SUM %}"},
        {"&a&&b&", "sales.amount SUMB"},
        {"&a&b&", "sales.amount SUMb&"},
        {"&x&", "&x&"},
        {"& x &", "& x &"},
        {"&&", "&&"},
        {"&loop&", "&b&"},
        {"&销售&", "s.x"},
        {"[&n&]", "[]"},
        {"&x&b&", "&x&b&"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(expand_marker_aliases(aliases, text), expected) << text;
    }
    // Without "&" the store is not read, even when it is missing or damaged.
    EXPECT_EQ(expand_marker_aliases(file("missing.json"), "no alias"), "no alias");
    // With a damaged store, expansion returns the text as it came, while a put reports failure and
    // leaves the file alone.
    const fs::path damaged = file("damaged.json");
    write(damaged, "{");
    EXPECT_EQ(expand_marker_aliases(damaged, "&a&"), "&a&");
    EXPECT_FALSE(put_alias_entry(damaged, "a", "x"));
    EXPECT_EQ(read(damaged), "{");
}

}  // namespace
}  // namespace tbn::engine
