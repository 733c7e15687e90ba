/*
 * Builds a JSON tree from the events of the library's SAX reader, appending each member without
 * searching those before it. `parse_json` runs the reader over a `TreeBuilder`: a start event
 * pushes a container onto `open_`, values land in the innermost one through `put`, and an end
 * event pops it. Repeated keys may stand in an object while it is open and are folded when it
 * ends. A handler that returns false stops the reader, with the reason left in `error_`.
 */
#include "util/json_parse.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tbn {
namespace {

using Members = Json::object_t;

// Below this many members a pairwise look for repeats is cheaper than a hash set.
constexpr std::size_t kSmallObject = 16;

bool has_repeated_keys(const Members& members) {
    if (members.size() <= kSmallObject) {
        for (auto a = members.begin(); a != members.end(); ++a)
            for (auto b = members.begin(); b != a; ++b)
                if (a->first == b->first) return true;
        return false;
    }
    // The views point into the members' own keys, which do not change during the look.
    std::unordered_set<std::string_view> seen;
    seen.reserve(members.size());
    for (const auto& member : members)
        if (!seen.insert(member.first).second) return true;
    return false;
}

// Repeated members folded into the first one, which takes the last value.
void fold_repeated_keys(Members& members) {
    if (!has_repeated_keys(members)) return;
    Members folded;
    // Maps each key to its index in `folded`. Its views point into the keys of `members`, so those
    // are copied below, not moved: a:1, b:2, a:3 folds to a:3, b:2.
    std::unordered_map<std::string_view, std::size_t> place;
    for (auto& [key, value] : members) {
        auto [at, fresh] = place.try_emplace(key, folded.size());
        if (fresh)
            folded.Members::Container::emplace_back(key, std::move(value));
        else
            folded.Members::Container::operator[](at->second).second = std::move(value);
    }
    members.swap(folded);
}

// Builds the tree from the reader's events. Members are appended without the library's
// look-up; repeats are folded once an object is complete.
class TreeBuilder {
  public:
    TreeBuilder(std::size_t max_depth, std::size_t max_members)
        : max_depth_(max_depth), max_members_(max_members) {}

    bool null() { return put(Json(nullptr)) != nullptr; }
    bool boolean(bool value) { return put(Json(value)) != nullptr; }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)) != nullptr; }
    bool number_float(Json::number_float_t value, const Json::string_t&) {
        return put(Json(value)) != nullptr;
    }
    bool string(Json::string_t& value) { return put(Json(std::move(value))) != nullptr; }
    bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))) != nullptr; }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(Json::string_t& key) {
        key_ = std::move(key);
        return true;
    }
    bool end_object() {
        // All children are closed by now, so no pointer in `open_` leads into the storage that
        // folding swaps out.
        fold_repeated_keys(open_.back()->get_ref<Members&>());
        close();
        return true;
    }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() {
        close();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        error_.message = error.what();
        return false;
    }

    Json root;
    JsonParseError error_;

  private:
    // The place of the new value. A parent is never appended to while a child of it is open, so
    // the pointers of the open containers stay valid.
    Json* put(Json value) {
        if (open_.empty()) {
            root = std::move(value);
            return &root;
        }
        Json& parent = *open_.back();
        // Tested before appending, and repeats count because they are folded later: with a limit
        // of 2, the members a, a, b are refused at b. The root itself is not counted.
        if (parent.size() >= max_members_) {
            error_.too_many = true;
            error_.crowded = open_names_.back();
            return nullptr;
        }
        if (parent.is_array()) {
            auto& items = parent.get_ref<Json::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        auto& members = parent.get_ref<Members&>();
        // Goes to the underlying vector, since the ordered map's own `emplace_back` would search
        // for the key first.
        members.Members::Container::emplace_back(std::move(key_), std::move(value));
        return &members.back().second;
    }

    bool open(Json container) {
        // With a limit of 2, "[[" is accepted and a third bracket is refused.
        if (open_.size() >= max_depth_) {
            error_.too_deep = true;
            return false;
        }
        // Copied before `put` moves `key_` into the member. The root and containers inside an
        // array get "".
        std::string name = !open_.empty() && open_.back()->is_object() ? key_ : std::string();
        Json* placed = put(std::move(container));
        if (!placed) return false;
        // Both stacks grow only after `put` succeeds and shrink together in `close`, so their
        // indexes always match.
        open_.push_back(placed);
        open_names_.push_back(std::move(name));
        return true;
    }

    void close() {
        open_.pop_back();
        open_names_.pop_back();
    }

    std::size_t max_depth_;
    std::size_t max_members_;
    std::vector<Json*> open_;
    std::vector<std::string> open_names_;  // the member name each open container stands under
    std::string key_;
};

}  // namespace

Fallible<Json, JsonParseError> parse_json(std::string_view text, std::size_t max_depth,
                                          std::size_t max_members) {
    TreeBuilder builder(max_depth, max_members);
    try {
        // A syntax error arrives through `parse_error` and a false return; an exception the
        // library throws ends in the same `message`. When a limit stops the reading, `message`
        // stays empty and the flags tell why.
        if (Json::sax_parse(text, &builder)) return std::move(builder.root);
    } catch (const Json::exception& e) {
        builder.error_.message = e.what();
    }
    return std::unexpected(std::move(builder.error_));
}

}  // namespace tbn
