// Route table: scopes matched on whole path segments and routes matched by method and path
// template ("/{id}", "/{tail:.*}"), tried in registration order. Built once before the server
// starts and read-only afterwards, so any number of threads may route at the same time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"
#include "http/response.h"

namespace tbn::http {

using Handler = std::function<Response(Request&)>;

// What a route asks of its request body, learnt from the head before any of the body is read.
struct BodyRule {
    // The most bytes the body may have, as sent and once decoded; a longer one answers 413
    // unread when its length is told, else as soon as it grows past.
    std::size_t limit = 1u << 20;
    // A multipart body is written to a temporary file as it arrives (Request::body_file)
    // instead of into memory.
    bool to_file = false;
    // Runs on a handler thread with the request's head (no body; the path normalised and its
    // parameters filled) before a body that has not arrived yet is read: an answer refuses the
    // request unread, so that a refused caller neither gets "100 Continue" nor holds a body.
    // None for a route that admits anyone.
    std::function<std::optional<Response>(Request&)> check_head;
};

class Scope {
  public:
    explicit Scope(std::string prefix = "");
    ~Scope();
    Scope(Scope&&) noexcept;
    Scope& operator=(Scope&&) noexcept;

    // `path` is relative to the scope; "" is the scope's own path. Templates take whole
    // segments: "{name}" one segment, "{name:.*}" (last only) the rest of the path.
    void add(std::string method, std::string_view path, Handler handler, BodyRule body = {});
    void get(std::string_view path, Handler h) { add("GET", path, std::move(h)); }
    void post(std::string_view path, Handler h, BodyRule body = {}) {
        add("POST", path, std::move(h), std::move(body));
    }
    void put(std::string_view path, Handler h) { add("PUT", path, std::move(h)); }
    void del(std::string_view path, Handler h) { add("DELETE", path, std::move(h)); }

    // A nested scope, tried after the routes and scopes registered before it. The reference
    // stays valid for the life of this scope. A scope that an earlier one of this scope already
    // takes (the same prefix, or one below it) could never be reached and is refused
    // (std::logic_error).
    Scope& scope(std::string prefix);

    const std::string& prefix() const { return prefix_; }

  private:
    friend class Router;
    struct Route;
    struct Entry;
    using Segments = std::vector<std::string>;

    // The answer of the first matching route; 404 with an empty body when this scope takes the
    // path but nothing in it matches; none when it does not take the path. `path` holds the
    // decoded segments below the parent scope.
    std::optional<Response> dispatch(Request& request, std::span<const std::string> path) const;
    // The first route of this scope that matches, with its parameters; `taken` tells whether
    // this scope takes the path at all.
    const Route* find(std::string_view method, std::span<const std::string> path, Fields& params,
                      bool& taken) const;

    std::string prefix_;
    Segments prefix_segments_;
    std::vector<Entry> entries_;
};

// The root of a route table: answers every request, 404 with an empty body when nothing matches.
// route() normalises request.path in place before matching.
class Router {
  public:
    Scope& root() { return root_; }
    Response route(Request& request) const;
    // The body rule of the route `request` reaches, none when no route matches. Normalises
    // `request.path` and fills its path parameters as routing does.
    const BodyRule* body_rule(Request& request) const;

  private:
    Scope root_;
};

// Path normalisation that runs before routing: trailing "/" removed, runs of "/" merged, the
// empty path becoming "/".
std::string normalize_path(std::string_view path);

}  // namespace tbn::http
