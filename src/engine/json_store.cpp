/*
 * Keeps one JSON object per file by loading it whole, editing it in memory and writing it back
 * whole. The caller owns the loaded object: the two member functions change only that copy, and
 * nothing reaches the disk until it is saved. Saving turns the object into text and passes it
 * through a temporary file that is renamed over the target.
 */
#include "engine/json_store.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <unordered_map>

#include "util/json_parse.h"
#include "util/json_text.h"
#include "util/whole_file.h"

namespace tbn::engine {

namespace {

namespace fs = std::filesystem;

// A name beside the target, unique within the process and across processes.
fs::path temporary_path(const fs::path& path) {
    static std::atomic<unsigned> counter{0};
    return path.parent_path() / (path.filename().string() + ".tmp." + std::to_string(::getpid()) +
                                 "." + std::to_string(counter++));
}

}  // namespace

Result<nlohmann::ordered_json> load_json_store(const fs::path& path) {
    std::error_code ec;
    // Only a clean "not there" gives the empty object. When the check itself fails, `ec` is set
    // and the read below decides, so an unreachable file is not mistaken for an empty store.
    if (!fs::exists(path, ec) && !ec) return nlohmann::ordered_json::object();
    auto text = read_whole_file(path);
    if (!text) return fail(path.string() + ": " + text.error().message);
    auto parsed = parse_json(*text);
    if (!parsed) return fail(path.string() + ": not valid JSON");
    if (!parsed->is_object()) return fail(path.string() + ": not a JSON object");
    return std::move(*parsed);
}

Result<> write_whole_file(const fs::path& path, std::string_view bytes) {
    std::error_code ec;
    const fs::path temporary = temporary_path(path);
    auto written = write_synced_file(temporary, bytes);
    if (written) {
        // The temporary lies in the target's own folder, which lets a rename replace the target in
        // one step.
        fs::rename(temporary, path, ec);
        if (!ec) return {};
        written = fail(ec.message());
    }
    // This call overwrites `ec`, so the rename's message has to be in `written` by now.
    fs::remove(temporary, ec);
    return fail(path.string() + ": " + written.error().message);
}

Result<> save_json_store(const fs::path& path, const nlohmann::ordered_json& object) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(path.parent_path().string() + ": " + ec.message());
    return write_whole_file(path, json_dump(object, 2));
}

void assign_store_members(nlohmann::ordered_json& object,
                          std::vector<std::pair<std::string, nlohmann::ordered_json>> members) {
    if (!object.is_object()) object = nlohmann::ordered_json::object();
    using Object = nlohmann::ordered_json::object_t;
    auto& items = static_cast<Object::Container&>(object.get_ref<Object&>());
    // Reserved up front: the index views the stored keys, which must not move.
    items.reserve(items.size() + members.size());
    std::unordered_map<std::string_view, std::size_t> places;
    places.reserve(items.capacity());
    for (std::size_t i = 0; i < items.size(); ++i) places.emplace(items[i].first, i);
    for (auto& [key, value] : members) {
        auto found = places.find(key);
        // With stored keys a, b and the list c=1, a=2, c=3, a is set in place, c is appended, and
        // the second c finds the first through `places`: a=2, b, c=3.
        if (found != places.end()) {
            items[found->second].second = std::move(value);
            continue;
        }
        items.emplace_back(std::move(key), std::move(value));
        places.emplace(items.back().first, items.size() - 1);
    }
}

bool remove_store_member(nlohmann::ordered_json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end()) return false;
    if (std::next(found) == object.end()) {
        object.erase(found);
        return true;
    }
    // Removing b from a, b, c, d gives a, d, c. The loop stops before the last member, which has
    // already been moved into the gap.
    auto rebuilt = nlohmann::ordered_json::object();
    const auto last = std::prev(object.end());
    for (auto it = object.begin(); it != last; ++it) {
        if (it == found) {
            rebuilt[last.key()] = std::move(*last);
        } else {
            rebuilt[it.key()] = std::move(*it);
        }
    }
    object = std::move(rebuilt);
    return true;
}

}  // namespace tbn::engine
