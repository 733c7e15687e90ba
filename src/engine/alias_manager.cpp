/*
 * Keeps marker aliases in a JSON file and substitutes them into text. Each change takes the store
 * lock, reads the whole file, edits the map in memory and writes it back. Expansion works in two
 * stages: the file version loads the map under the store lock and releases it, then the map
 * version scans the text under the separate pattern lock, so the two locks are not held together.
 */
#include "engine/alias_manager.h"

#include <re2/re2.h>
#include <spdlog/spdlog.h>

#include <memory>

#include "engine/json_store.h"
#include "util/json.h"

namespace tbn::engine {

namespace {

// Unicode word characters: letters, marks, decimal digits, connector punctuation, joiners.
constexpr const char* kAliasPattern = R"(&([\p{L}\p{Nl}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}]+)&)";

// A function-local static is built on first call, and C++ makes that initialisation thread-safe,
// so the lock exists however early a caller arrives.
StoreLock& alias_store_lock() {
    static StoreLock lock;
    return lock;
}

// The compiled pattern, built on first use; its mutex serialises expansions.
struct PatternCache {
    Mutex mutex;
    std::unique_ptr<RE2> pattern GUARDED_BY(mutex);
};

PatternCache& pattern_cache() {
    static PatternCache cache;
    return cache;
}

Result<AliasMap> load_locked(const std::filesystem::path& store) {
    MutexLock guard(alias_store_lock());
    return load_json_store(store);
}

}  // namespace

Result<AliasMap> load_alias_map(const std::filesystem::path& store) {
    return load_locked(store);
}

std::optional<Json> find_alias_entry(const std::filesystem::path& store, std::string_view name) {
    auto aliases = load_locked(store);
    if (!aliases) return std::nullopt;
    const auto it = aliases->find(name);
    if (it == aliases->end()) return std::nullopt;
    return *it;
}

Result<bool> put_alias_entry(const std::filesystem::path& store, std::string_view name,
                             std::string_view expansion, AliasPut mode) {
    // Held from the read to the save. If it were released in between, two puts could load the same
    // map and the later save would drop the earlier alias.
    MutexLock guard(alias_store_lock());
    auto aliases = load_json_store(store);
    if (!aliases) return std::unexpected(aliases.error());
    const bool present = aliases->find(name) != aliases->end();
    if ((mode == AliasPut::OnlyNew && present) || (mode == AliasPut::OnlyExisting && !present)) {
        // A refusal is a normal result and not an error: with OnlyNew and a name already stored,
        // the file is left unwritten.
        return false;
    }
    (*aliases)[std::string(name)] = std::string(expansion);
    auto saved = save_json_store(store, *aliases);
    if (!saved) return std::unexpected(saved.error());
    return true;
}

Result<> put_alias_entry(const std::filesystem::path& store, std::string_view name,
                         std::string_view expansion) {
    auto put = put_alias_entry(store, name, expansion, AliasPut::Any);
    if (!put) return std::unexpected(put.error());
    return {};
}

Result<> put_alias_entries(const std::filesystem::path& store, const AliasWrites& entries) {
    // Nothing to store, so neither the lock nor the file is touched.
    if (entries.empty()) return {};
    MutexLock guard(alias_store_lock());
    auto aliases = load_json_store(store);
    if (!aliases) return std::unexpected(aliases.error());
    std::vector<std::pair<std::string, Json>> members;
    members.reserve(entries.size());
    for (const auto& [name, expansion] : entries) members.emplace_back(name, expansion);
    assign_store_members(*aliases, std::move(members));
    return save_json_store(store, *aliases);
}

Result<bool> remove_alias_entry(const std::filesystem::path& store, std::string_view name) {
    MutexLock guard(alias_store_lock());
    auto aliases = load_json_store(store);
    if (!aliases) return std::unexpected(aliases.error());
    // An absent name ends here, which spares a rewrite of an unchanged file.
    if (!remove_store_member(*aliases, name)) return false;
    auto saved = save_json_store(store, *aliases);
    if (!saved) return std::unexpected(saved.error());
    return true;
}

// Copies the text between matches and replaces each match by its value. With a="1", "x&a&y"
// matches from 1 to 4, giving "x", then "1", then the rest "y". Scanning goes on in the input
// after the match, so ampersands inside an expansion are not expanded again.
std::string expand_marker_aliases(const AliasMap& aliases, std::string_view text) {
    PatternCache& cache = pattern_cache();
    MutexLock guard(cache.mutex);
    if (!cache.pattern) cache.pattern = std::make_unique<RE2>(kAliasPattern);
    std::string out;
    std::size_t pos = 0;
    re2::StringPiece groups[2];
    while (pos <= text.size() &&
           cache.pattern->Match(text, pos, text.size(), RE2::UNANCHORED, groups, 2)) {
        const std::size_t begin = static_cast<std::size_t>(groups[0].data() - text.data());
        const std::size_t end = begin + groups[0].size();
        out.append(text.substr(pos, begin - pos));
        // On a JSON value that is not an object the lookup is skipped and end() stands for
        // "unknown", so the text comes out unchanged.
        const auto it = aliases.is_object()
                            ? aliases.find(std::string_view(groups[1].data(), groups[1].size()))
                            : aliases.end();
        // An unknown name is copied with both ampersands. A known one whose value is not a string
        // adds nothing, so its marker vanishes from the output.
        if (it == aliases.end()) {
            out.append(text.substr(begin, end - begin));
        } else if (it->is_string()) {
            out.append(it->get_ref<const std::string&>());
        }
        // Both ampersands are consumed, so the closing one cannot open the next marker. A match is
        // at least three bytes long, so the loop always moves forward.
        pos = end;
    }
    out.append(text.substr(std::min(pos, text.size())));
    return out;
}

std::string expand_marker_aliases(const std::filesystem::path& store, std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    // A store that cannot be read costs the expansion but not the text: the error is logged and
    // the markers stay as written.
    auto aliases = load_locked(store);
    if (!aliases) {
        spdlog::error("marker alias store unreadable: {}", aliases.error().message);
        return std::string(text);
    }
    return expand_marker_aliases(*aliases, text);
}

}  // namespace tbn::engine
