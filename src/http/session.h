// One HTTP/1.1 connection: reads requests with deadlines and limits, hands each to the handler
// pool and writes the answer back. Runs on its own strand; deliver() may be called from any
// thread while the result gate is open.
#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "http/body_file.h"
#include "http/handler_pool.h"
#include "http/server.h"
#include "util/thread_annotations.h"

namespace tbn::http {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = boost::asio::ip::tcp;

// Lets handler threads post results only while the I/O side still exists; closed once at stop.
class ResultGate {
  public:
    template <class F>
    void run_if_open(F&& f) {
        MutexLock lock(mutex_);
        if (open_) f();
    }
    void close() {
        MutexLock lock(mutex_);
        open_ = false;
    }

  private:
    Mutex mutex_;
    bool open_ GUARDED_BY(mutex_) = true;
};

class Session;

// The live connections, so that stop() can drop them. Thread-safe.
class ConnectionRegistry {
  public:
    void add(const std::shared_ptr<Session>& session);
    void remove(const Session* session);
    std::vector<std::shared_ptr<Session>> take_all();

  private:
    Mutex mutex_;
    std::unordered_map<const Session*, std::shared_ptr<Session>> live_ GUARDED_BY(mutex_);
};

// What every session of one server shares; outlives the I/O threads.
struct ServerContext {
    ServerContext(ServerOptions opts, std::shared_ptr<const Router> routes);
    ServerOptions options;
    std::shared_ptr<const Router> router;
    std::shared_ptr<const std::function<void(std::string_view)>> on_crash;
    HandlerPool pool;
    std::shared_ptr<ResultGate> gate = std::make_shared<ResultGate>();
    ConnectionRegistry connections;
};

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, ServerContext& context);
    void start();
    // Only once the I/O threads have ended.
    void close_now();
    // A handler's answer, none when the handler crashed. Any thread, under the gate.
    void deliver(std::optional<Response> answer);

  private:
    using Parser = bhttp::request_parser<bhttp::string_body>;
    using FileParser = bhttp::request_parser<bhttp::file_body>;

    void read_head();
    void on_head(beast::error_code ec);
    // Switches the body of the request whose head was read to a new body file.
    bool start_body_file();
    bool body_done() const;
    void send_continue();
    void read_body();
    void on_body(beast::error_code ec);
    void dispatch();
    // The request as handlers see it, from the head; none for a target that is not a path.
    std::optional<Request> request_of(const bhttp::request_header<>& head);
    void on_answer(std::optional<Response> answer);
    void write(Response response, bool keep_alive);
    void write_spooled(Response response, bool keep_alive);
    void write_lasting(Response response, bool keep_alive);
    void send_piece(bool keep_alive);
    void on_written(bool keep_alive, beast::error_code ec);
    // A JSON {"detail"} answer; after a refused head or body the stream cannot be trusted, so
    // the connection closes unless the request was read whole.
    void answer_error(unsigned status, std::string_view detail, bool keep_alive = false);
    void linger_close();
    void drain(std::shared_ptr<std::array<char, 4096>> scratch);
    void close();

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<Parser> parser_;
    // Instead of `parser_` once the head asked for the body in a file.
    std::optional<FileParser> file_parser_;
    std::shared_ptr<BodyFile> body_file_;
    ServerContext& context_;
    std::string remote_address_;
    std::string request_line_;  // of the request being read or answered, for the log
    std::size_t body_limit_ = 0;
    bool first_request_ = true;
    bool keep_alive_ = false;
    bool closed_ = false;
    std::shared_ptr<bhttp::response<bhttp::string_body>> response_;
    std::shared_ptr<SpoolFile> spooled_;  // the body being sent, while it is
    std::size_t spooled_left_ = 0;
    std::string piece_;
};

}  // namespace tbn::http
