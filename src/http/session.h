// One HTTP/1.1 connection: reads requests with deadlines and limits, hands each to the handler
// pool and writes the answer back. Runs on its own strand; deliver() may be called from any
// thread while the result gate is open.
#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/basic_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <unordered_map>
#include <vector>

#include "http/answer_compression.h"
#include "http/body_decoding.h"
#include "http/body_file.h"
#include "http/byte_counts.h"
#include "http/decoded_file_body.h"
#include "http/growing_body.h"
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

// What a connection is doing, which decides whether it may be closed to make room for another.
enum class Phase {
    waiting,    // for (a part of) its request
    busy,       // its head or its request is with a handler
    answering,  // its answer is being sent
};

// The live connections, so that stop() can drop them and a cap on their number holds.
// Thread-safe.
class ConnectionRegistry {
  public:
    // Admits `session` while fewer than `cap` are open (0: no cap). At the cap one is chosen to
    // make room and returned through `make_room`: the one that has waited longest for its
    // request, else the one whose reader has taken its answer slowest. False when every open
    // connection is busy in a handler.
    bool add(const std::shared_ptr<Session>& session, std::size_t cap,
             std::shared_ptr<Session>& make_room);
    void remove(const Session* session);
    // A connection is in `phase` from now on.
    void set_phase(const Session* session, Phase phase);
    std::vector<std::shared_ptr<Session>> take_all();

  private:
    struct Entry {
        std::shared_ptr<Session> session;
        Phase phase = Phase::waiting;
        bool leaving = false;  // chosen to make room, closing
        std::chrono::steady_clock::time_point since;
        std::uint64_t written_before = 0;  // by the connection when its phase began
    };
    Mutex mutex_;
    std::unordered_map<const Session*, Entry> live_ GUARDED_BY(mutex_);
};

// What every session of one server shares; outlives the I/O threads.
struct ServerContext {
    ServerContext(ServerOptions opts, std::shared_ptr<const Router> routes);
    ServerOptions options;
    std::shared_ptr<const Router> router;
    std::shared_ptr<const std::function<void(std::string_view)>> on_crash;
    std::shared_ptr<const std::function<void()>> give_back_memory;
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
    // Closes the connection to make room for a new one, unless it has become busy in a handler
    // meanwhile. Any thread.
    void make_room();
    // The bytes written to the connection so far. Any thread.
    std::uint64_t written_bytes() const { return stream_.rate_policy().written(); }

  private:
    using Stream = beast::basic_stream<tcp, boost::asio::any_io_executor, WrittenBytes>;
    using Parser = bhttp::request_parser<GrowingStringBody>;
    using FileParser = bhttp::request_parser<DecodedFileBody>;

    void read_head();
    void on_head(beast::error_code ec);
    // Moves a small rest of the body that is already in the socket into the buffer, without
    // waiting; false when it has not all come yet.
    bool take_rest_at_hand();
    // The route's own check of the head, on a handler thread; the body is read once it passes.
    void check_head(Request head, const BodyRule& rule);
    void on_head_checked(std::optional<Response> refusal, bool crashed);
    // Takes the body of an admitted request: to a file where the route asks, after "100
    // Continue" where the client waits for it.
    void take_body();
    // Switches the body of the request whose head was read to a new body file, its coding undone
    // as it arrives; the refusal when that cannot be.
    std::optional<BodyError> start_body_file();
    bool body_done() const;
    void send_continue();
    void read_body();
    void on_body(beast::error_code ec, std::size_t received);
    // The time the whole body may take, from the bytes known so far.
    std::chrono::steady_clock::duration body_allowance() const;
    void arm_body_deadline();
    void set_phase(Phase phase);
    // Closes a connection whose reader took less than the least rate over the last window, or
    // over two when a window saw a step of the reader's flow still to come.
    void watch_answer();
    void arm_answer_watch(std::uint64_t watch);
    // What the reader has taken of the bytes written: those its side acknowledged, not those
    // merely queued in the kernel for it.
    std::uint64_t taken_bytes();
    // An answer that keeps moving is never cut for its size: the watch bounds it. Without a
    // watch it gets a time in proportion to its size.
    void set_write_deadline(std::size_t body_size);
    void dispatch();
    // The request as handlers see it, from the head; none for a target that is not a path.
    std::optional<Request> request_of(const bhttp::request_header<>& head);
    // While a handler runs: tells it when the client hangs up.
    void watch_departure();
    void check_departure();
    void on_answer(std::optional<Response> answer);
    void write(Response response, bool keep_alive);
    void write_spooled(Response response, bool keep_alive);
    void write_lasting(Response response, bool keep_alive);
    void send_piece(bool keep_alive);
    // The head alone, then the body by `body`, a piece at a time.
    void write_head_then(std::shared_ptr<bhttp::response<bhttp::empty_body>> head, bool keep_alive,
                         void (Session::*body)(bool));
    void write_compressed(Response response, bool keep_alive);
    void send_chunk(bool keep_alive);
    void on_written(bool keep_alive, beast::error_code ec);
    // A JSON {"detail"} answer; after a refused head or body the stream cannot be trusted, so
    // the connection closes unless the request was read whole.
    void answer_error(unsigned status, std::string_view detail, bool keep_alive = false);
    void linger_close();
    void drain(std::shared_ptr<std::array<char, 4096>> scratch);
    // Frees a body left in the parser by a request that ends unanswered.
    void let_go_of_body();
    void close();

    Stream stream_;
    boost::asio::steady_timer body_timer_;
    boost::asio::steady_timer answer_timer_;
    beast::flat_buffer buffer_;
    std::optional<Parser> parser_;
    // Instead of `parser_` once the head asked for the body in a file.
    std::optional<FileParser> file_parser_;
    std::shared_ptr<BodyFile> body_file_;
    ServerContext& context_;
    std::string remote_address_;
    std::string request_line_;  // of the request being read or answered, for the log
    std::size_t body_limit_ = 0;
    bool body_to_file_ = false;  // a form goes to a file, as the route asks
    bool first_request_ = true;
    bool keep_alive_ = false;
    bool chunked_ok_ = true;  // the request was HTTP/1.1 or later
    bool closed_ = false;
    Phase phase_ = Phase::waiting;
    bool handling_ = false;       // a handler has the request
    std::stop_source departure_;  // of the request a handler has
    // The body's deadline: when it started, the length told, what arrived of it, the time it
    // was given, whether it passed.
    std::chrono::steady_clock::time_point body_started_;
    std::optional<std::uint64_t> body_told_;
    std::size_t body_received_ = 0;
    std::chrono::steady_clock::duration body_allowed_{};
    bool body_deadline_armed_ = false;
    bool body_late_ = false;
    // The answer's watch: when its span began, what the reader had taken by then, and which
    // watch runs.
    std::chrono::steady_clock::time_point window_started_;
    std::uint64_t window_taken_ = 0;
    std::uint64_t answer_watch_ = 0;
    std::shared_ptr<bhttp::response<bhttp::string_body>> response_;
    std::shared_ptr<SpoolFile> spooled_;  // the body being sent, while it is
    std::size_t spooled_left_ = 0;
    std::string piece_;
    std::unique_ptr<CompressedChunks> chunks_;  // the compressed body being sent, while it is
};

}  // namespace tbn::http
