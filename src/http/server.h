// The HTTP/1.1 server: listens on every address a host name resolves to, serves connections on a
// few I/O threads and runs handlers on a separate, growing handler pool so that a slow handler
// never stalls socket I/O. One instance per process.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http/router.h"
#include "util/error.h"

namespace tbn::http {

struct ServerOptions {
    std::string address;  // "host:port", as given on the command line
    unsigned io_threads = 4;
    int backlog = 1024;
    std::chrono::seconds keep_alive{5};
    std::chrono::seconds head_timeout{5};
    // A body may pause this long between pieces before the connection is dropped.
    std::chrono::seconds body_idle_timeout{30};
    // The whole body must arrive within `body_grace` plus one second per `body_min_rate` bytes
    // of its length (or of what arrived so far when the length is not told), never more than
    // its route's limit, else 408. The rate is one a poor mobile link keeps up.
    std::chrono::seconds body_grace{10};
    std::size_t body_min_rate = 4 * 1024;
    // A reader that takes less than `answer_min_rate` bytes a second of its answer over a
    // window of `answer_window` is closed.
    std::chrono::seconds answer_window{30};
    std::size_t answer_min_rate = 1024;
    // Open connections at most (0: no cap). A new connection past it closes the one that has
    // waited longest for its request, else the one whose reader takes its answer slowest; when
    // every one is busy in a handler, the new one is closed.
    std::size_t max_connections = 0;
    std::size_t max_handler_threads = 256;
    std::size_t head_field_limit = 8 * 1024;
    std::size_t head_limit = 64 * 1024;
    // Where the bodies of routes that take them to a file are written; the system's temporary
    // folder when empty.
    std::filesystem::path body_file_dir;
    // Called once a request body of a megabyte or more was let go, to hand the memory it held
    // back to the system; none leaves it to the allocator.
    std::function<void()> give_back_memory;
    // Called on the handler thread when an exception escapes a handler; the connection is then
    // closed without an answer and the server goes on.
    std::function<void(std::string_view description)> on_handler_crash;
};

class Server {
  public:
    // Resolves and binds; the error text is the one of the last address that failed, or
    // "Could not bind to address" when the name resolves to nothing.
    static Result<std::unique_ptr<Server>> bind(ServerOptions options,
                                                std::shared_ptr<const Router> router);
    virtual ~Server() = default;

    // Serves until stop() or SIGINT/SIGTERM (caught from the bind on, so that one that comes
    // before run() ends it at once); returns after the I/O threads ended. Open
    // connections are dropped; a handler still busy a second later is left to finish on its
    // own thread and its answer is discarded.
    virtual void run() = 0;
    virtual void stop() = 0;
    // The ports actually bound (useful with port 0).
    virtual std::vector<unsigned short> bound_ports() const = 0;
};

}  // namespace tbn::http
