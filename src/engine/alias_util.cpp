/*
 * Gives each result column an ASCII alias and looks aliases up again by the original name. Names
 * already in ASCII pass through; others are decoded to code points, read one by one from a sorted
 * table and numbered when the alias is taken.
 */
#include "engine/alias_util.h"

#include <algorithm>
#include <set>

#include "util/unicode_text.h"

namespace tbn::engine {

namespace {

struct PinyinEntry {
    char32_t code;
    const char* reading;
};

#include "pinyin_table.inc"

bool is_ascii(std::string_view text) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and pass
    // the test.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Characters without a reading are dropped, digits and Latin letters included, so «销售» and «销售2»
// both give "p_xiaoshou". A name with no readable character becomes "p_col".
std::string pinyin_alias(std::string_view name) {
    std::string reading;
    for (char32_t ch : decode_utf8(name)) {
        if (auto syllable = pinyin_of(ch)) reading += *syllable;
    }
    return reading.empty() ? "p_col" : "p_" + to_lower_text(reading);
}

}  // namespace

// Binary search, so the table must be sorted by ascending code. lower_bound stops at the first
// entry not below ch, which may be a different character, hence the equality test.
std::optional<std::string_view> pinyin_of(char32_t ch) {
    const auto* end = std::end(kPinyinTable);
    const auto* it = std::lower_bound(std::begin(kPinyinTable), end, ch,
                                      [](const PinyinEntry& e, char32_t c) { return e.code < c; });
    if (it == end || it->code != ch) return std::nullopt;
    return std::string_view(it->reading);
}

ColumnAliasMap build_column_aliases(const std::vector<std::string>& column_names) {
    ColumnAliasMap aliases;
    std::set<std::string, std::less<>> in_use;
    for (const std::string& name : column_names) {
        std::string alias = name;
        if (!is_ascii(name)) {
            const std::string base = pinyin_alias(name);
            alias = base;
            // Numbering starts at 2: a second name that reads "p_xiaoshou" becomes "p_xiaoshou_2",
            // a third "p_xiaoshou_3".
            for (int counter = 2; in_use.contains(alias); ++counter) {
                alias = base + "_" + std::to_string(counter);
            }
        }
        aliases[name] = alias;
        in_use.insert(std::move(alias));
    }
    return aliases;
}

std::string map_column_alias(std::string_view name, const ColumnAliasMap& aliases) {
    const auto it = aliases.find(name);
    return it == aliases.end() ? std::string(name) : it->second;
}

}  // namespace tbn::engine
