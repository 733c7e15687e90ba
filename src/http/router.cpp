/*
 * Finds the handler for a request by comparing decoded path segments with a tree of scopes and
 * routes. Router normalises the path, splits it and then decodes it, and Scope::find walks the
 * entries in registration order, handing a nested scope only the segments below its parent's
 * prefix. Both dispatch, which runs the handler, and body_rule, which only looks up the rule, rely
 * on that one search, so they agree on the route.
 */
#include "http/router.h"

#include <algorithm>
#include <stdexcept>

namespace tbn::http {
namespace {

// Splits "/a/b" into {"a", "b"}; "" and "/" give no segment at all.
std::vector<std::string_view> split_segments(std::string_view path) {
    std::vector<std::string_view> segments;
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (path.empty()) return segments;
    while (true) {
        std::size_t slash = path.find('/');
        segments.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return segments;
}

// Decoding after the split keeps "a%2Fb" one segment with the text "a/b"; the other order would
// make it two.
std::vector<std::string> decoded_segments(std::string_view path) {
    std::vector<std::string> out;
    for (std::string_view segment : split_segments(path)) {
        out.push_back(percent_decode(segment, false));
    }
    return out;
}

}  // namespace

// One registered template, parsed once at registration so that matching only compares segments.
struct Scope::Route {
    enum class Kind { literal, param, tail };
    struct Segment {
        Kind kind;
        std::string text;  // the literal, or the parameter's name
    };

    std::string method;
    std::vector<Segment> segments;
    Handler handler;
    BodyRule body;

    static std::vector<Segment> parse(std::string_view path) {
        std::vector<Segment> out;
        for (std::string_view part : split_segments(path)) {
            if (!out.empty() && out.back().kind == Kind::tail) {
                throw std::logic_error("route template: a tail must be the last segment");
            }
            // Braces count only around a whole segment: "v{id}" is a literal. Literals are kept
            // undecoded yet compared with decoded path text, so a template spells a blank as a
            // blank, not as "%20".
            if (part.size() < 2 || part.front() != '{' || part.back() != '}') {
                out.push_back({Kind::literal, std::string(part)});
                continue;
            }
            std::string_view inner = part.substr(1, part.size() - 2);
            std::size_t colon = inner.find(':');
            if (colon == std::string_view::npos) {
                out.push_back({Kind::param, std::string(inner)});
            } else if (inner.substr(colon + 1) == ".*") {
                out.push_back({Kind::tail, std::string(inner.substr(0, colon))});
            } else {
                throw std::logic_error("route template: only the \".*\" pattern is supported");
            }
        }
        return out;
    }

    // Fills `params` when the decoded path segments fit the template.
    bool matches(std::span<const std::string> path, Fields& params) const {
        std::size_t i = 0;
        for (const Segment& segment : segments) {
            if (segment.kind == Kind::tail) {
                // A tail needs at least one segment, so "/files/{p:.*}" does not match "/files".
                // For "/files/a/b" it yields "a/b".
                if (i >= path.size()) return false;
                std::string rest = path[i];
                for (++i; i < path.size(); ++i) {
                    rest.push_back('/');
                    rest += path[i];
                }
                params.emplace_back(segment.text, std::move(rest));
                return true;
            }
            if (i >= path.size()) return false;
            if (segment.kind == Kind::literal && segment.text != path[i]) return false;
            if (segment.kind == Kind::param) params.emplace_back(segment.text, path[i]);
            ++i;
        }
        return i == path.size();
    }
};

// Exactly one of the two is set.
struct Scope::Entry {
    std::unique_ptr<Route> route;
    std::unique_ptr<Scope> scope;
};

Scope::Scope(std::string prefix) : prefix_(normalize_path(prefix)) {
    // The root prefix becomes empty text, which has no segments and so takes every path.
    if (prefix_ == "/") prefix_.clear();
    prefix_segments_ = decoded_segments(prefix_);
}

// Defaulted here, where Entry and Route are complete, as destroying the entries requires.
Scope::~Scope() = default;
Scope::Scope(Scope&&) noexcept = default;
Scope& Scope::operator=(Scope&&) noexcept = default;

void Scope::add(std::string method, std::string_view path, Handler handler, BodyRule body) {
    entries_.push_back(Entry{std::make_unique<Route>(Route{std::move(method), Route::parse(path),
                                                           std::move(handler), std::move(body)}),
                             nullptr});
}

Scope& Scope::scope(std::string prefix) {
    auto child = std::make_unique<Scope>(std::move(prefix));
    const auto& wanted = child->prefix_segments_;
    for (const Entry& entry : entries_) {
        if (!entry.scope) continue;
        const auto& taken = entry.scope->prefix_segments_;
        // An earlier "/a" blocks a later "/a/b" because find does not go on past a scope that
        // takes the path. The reverse order is allowed: "/a/b" is tried first and "/a" gets the
        // rest.
        if (taken.size() <= wanted.size() &&
            std::equal(taken.begin(), taken.end(), wanted.begin())) {
            throw std::logic_error("route table: the scope \"" + child->prefix_ +
                                   "\" is taken by the earlier scope \"" + entry.scope->prefix_ +
                                   "\"");
        }
    }
    // Entries hold scopes by pointer, so this reference survives the growth of entries_.
    Scope& ref = *child;
    entries_.push_back(Entry{nullptr, std::move(child)});
    return ref;
}

const Scope::Route* Scope::find(std::string_view method, std::span<const std::string> path,
                                Fields& params, bool& taken) const {
    // The length test must come first, or std::equal would read past the end of a short path.
    taken = path.size() >= prefix_segments_.size() &&
            std::equal(prefix_segments_.begin(), prefix_segments_.end(), path.begin());
    if (!taken) return nullptr;
    std::span<const std::string> rest = path.subspan(prefix_segments_.size());
    for (const Entry& entry : entries_) {
        if (entry.scope) {
            bool inner_taken = false;
            const Route* found = entry.scope->find(method, rest, params, inner_taken);
            // A scope that takes the path ends the search even with nothing found, so later
            // entries are not tried and the answer is 404.
            if (inner_taken) return found;
            continue;
        }
        // Fresh for each route, so that parameters captured by a template that failed halfway do
        // not reach the caller.
        Fields candidate;
        if (entry.route->method == method && entry.route->matches(rest, candidate)) {
            params = std::move(candidate);
            return entry.route.get();
        }
    }
    return nullptr;
}

std::optional<Response> Scope::dispatch(Request& request, std::span<const std::string> path) const {
    Fields params;
    bool taken = false;
    const Route* route = find(request.method, path, params, taken);
    if (!taken) return std::nullopt;
    if (route == nullptr) return empty_response(404);
    request.path_params = std::move(params);
    return route->handler(request);
}

Response Router::route(Request& request) const {
    request.path = normalize_path(request.path);
    std::vector<std::string> segments = decoded_segments(request.path);
    if (auto answer = root_.dispatch(request, segments)) return std::move(*answer);
    return empty_response(404);
}

const BodyRule* Router::body_rule(Request& request) const {
    request.path = normalize_path(request.path);
    Fields params;
    bool taken = false;
    const Scope::Route* route =
        root_.find(request.method, decoded_segments(request.path), params, taken);
    if (route == nullptr) return nullptr;
    request.path_params = std::move(params);
    // Points into the route table, so it stays valid only as long as the route does.
    return &route->body;
}

std::string normalize_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        // "//a///b/" becomes "/a/b". A missing leading "/" is not added, and split_segments works
        // without it.
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == '/') out.pop_back();
    if (out.empty()) out.push_back('/');
    return out;
}

}  // namespace tbn::http
