#include "engine/param_cache_bounds.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "util/json_text.h"

namespace tbn::engine {
namespace {

using Json = nlohmann::ordered_json;

// The compact JSON text's length, or more than `bound` as soon as it is known to pass it.
std::size_t json_length_within(const Json& value, std::size_t bound) {
    // A string's text holds at least its bytes and two quotes.
    if (value.is_string() && value.get_ref<const std::string&>().size() + 2 > bound) {
        return bound + 1;
    }
    return json_dump(value).size();
}

// The bytes an entry takes in the cache file, written two blanks deep: its dump at two blanks,
// each of its lines two blanks further in, the key, ": ", ",\n" and the indent of its first line.
std::size_t written_length(const std::string& key, const Json& entry) {
    const std::string text = json_dump(entry, 2);
    const auto lines = static_cast<std::size_t>(std::ranges::count(text, '\n'));
    std::string quoted;
    append_json_string(quoted, key);
    return text.size() + 2 * lines + quoted.size() + 6;
}

}  // namespace

std::optional<std::string> cache_entry_refusal(std::string_view key, const Json& values) {
    if (key.size() > kMaxCachedParamBytes) {
        return fmt::format("A parameter cache key is longer than {} bytes", kMaxCachedParamBytes);
    }
    if (!values.is_object()) return std::nullopt;
    if (values.size() > kMaxCachedParamValues) {
        return fmt::format("More than {} parameter values", kMaxCachedParamValues);
    }
    std::size_t total = key.size() + 2;
    for (const auto& [name, value] : values.items()) {
        if (name.size() > kMaxCachedParamBytes) {
            return fmt::format("A parameter name is longer than {} bytes", kMaxCachedParamBytes);
        }
        const auto length = json_length_within(value, kMaxCachedParamBytes);
        if (length > kMaxCachedParamBytes) {
            return fmt::format("A parameter value is longer than {} bytes: {}",
                               kMaxCachedParamBytes, name);
        }
        total += name.size() + length + 4;  // quotes, colon and comma
    }
    if (total > kMaxCacheEntryBytes) {
        return fmt::format("The parameter values are longer than {} bytes", kMaxCacheEntryBytes);
    }
    return std::nullopt;
}

bool drop_oldest_entries(Json& cache, std::string_view keep) {
    if (!cache.is_object()) return false;
    std::vector<std::size_t> lengths;
    lengths.reserve(cache.size());
    std::size_t total = 2;  // the braces
    for (const auto& [key, entry] : cache.items()) {
        lengths.push_back(written_length(key, entry));
        total += lengths.back();
    }
    if (total <= kMaxCacheFileBytes) return false;
    // The stored keys are unique, so the kept ones are appended without a search each.
    using Items = Json::object_t::Container;
    auto& items = static_cast<Items&>(cache.get_ref<Json::object_t&>());
    Json kept = Json::object();
    auto& kept_items = static_cast<Items&>(kept.get_ref<Json::object_t&>());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (total > kMaxCacheFileBytes && items[i].first != keep) {
            total -= lengths[i];
        } else {
            kept_items.emplace_back(items[i].first, std::move(items[i].second));
        }
    }
    cache = std::move(kept);
    return true;
}

}  // namespace tbn::engine
