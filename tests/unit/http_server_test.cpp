/*
 * Drives a real Server over loopback sockets and checks what a client sees: answers, limits,
 * deadlines, closed connections and the log lines about them. The fixture's tests add their routes
 * to router_ first, then call start(), which binds a free port and runs the server on runner_;
 * Client then sends handwritten bytes and parses what returns, and TearDown stops the server and
 * joins the thread. Handlers run beside the test body, so the two meet through promises, condition
 * variables and lists under a mutex. Where log lines matter, a CapturedLog is made before start().
 * The tests at the end go no further than binding.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <condition_variable>
#include <csignal>
#include <expected>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <sstream>
#include <stop_token>
#include <thread>

#include "http/body_file.h"
#include "http/server.h"
#include "spool_files.h"
#include "util/text_spool.h"

namespace tbn::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Answer = bhttp::response<bhttp::string_body>;

// Each extra header must bring its own CRLF, as Content-Length follows directly. Requests that
// must be chunked, cut short or malformed are spelled out in the tests instead, because the length
// written here is the true one.
std::string raw_request(std::string_view method, std::string_view target,
                        std::string_view extra_headers = "", std::string_view body = "") {
    return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: test\r\n" +
           std::string(extra_headers) + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + std::string(body);
}

// A blocking client with deadlines, so that a server fault fails the test instead of hanging it.
class Client {
  public:
    explicit Client(unsigned short port) {
        stream_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    }
    void send(const std::string& raw) { asio::write(stream_.socket(), asio::buffer(raw)); }
    // Blocks by running io_ until the asynchronous read is over, since a tcp_stream applies its
    // deadline to asynchronous operations alone. The caller can tell the outcomes apart: a close
    // by the server between messages is end_of_stream, while the 15 s running out is a timeout
    // error.
    std::expected<Answer, beast::error_code> receive() {
        bhttp::response_parser<bhttp::string_body> parser;
        // Without this the parser's default cap could refuse a large answer that the server sent
        // correctly.
        parser.body_limit(boost::none);
        beast::error_code result;
        stream_.expires_after(std::chrono::seconds(15));
        bhttp::async_read(stream_, buffer_, parser,
                          [&](beast::error_code ec, std::size_t) { result = ec; });
        // After an earlier run() the context is stopped, and a new run() would return before the
        // read had done anything.
        io_.restart();
        io_.run();
        if (result) return std::unexpected(result);
        return parser.release();
    }
    std::expected<Answer, beast::error_code> exchange(const std::string& raw) {
        send(raw);
        return receive();
    }

  private:
    asio::io_context io_;
    beast::tcp_stream stream_{io_};
    // Holds what was read beyond the end of one answer, so it belongs to the connection and not to
    // a single receive().
    beast::flat_buffer buffer_;
};

// Yields the zlib format, which is what HTTP means by the "deflate" content coding.
std::string zlib_compress(const std::string& in) {
    // The worst-case size for this input; compress() overwrites it with the size really used, to
    // which the string is then cut.
    uLongf size = compressBound(in.size());
    std::string out(size, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(in.data()), in.size()),
              Z_OK);
    out.resize(size);
    return out;
}

// Sets neither status nor length: the tests expect 200 and a matching Content-Length from the
// server.
Response text(std::string body) {
    Response response;
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = std::move(body);
    return response;
}

// A raw request, the status it must get and its body.
struct Exchange {
    // Added to each failure message, because the cases of a table share the same assertion lines.
    const char* what;
    std::string request;
    int status;
    // In the limits test an empty string means the body is not compared; the test of body files
    // compares it in every case.
    std::string body;
};

// Owns a server for one test. Nothing listens until start() is called, so a test can fill router_
// and choose its options first.
class ServerTest : public ::testing::Test {
  protected:
    // Overwrites the address and the crash callback in the options it is given; the other settings
    // stay the caller's. After a failed bind server_ stays null and TearDown has nothing to stop.
    void start(ServerOptions options = {}) {
        options.address = "127.0.0.1:0";
        // The description is only a view, so a copy is stored, under the lock because the test
        // thread reads the same list.
        options.on_handler_crash = [this](std::string_view description) {
            std::lock_guard lock(mutex_);
            crashes_.emplace_back(description);
        };
        auto bound = Server::bind(std::move(options), router_);
        ASSERT_TRUE(bound) << bound.error().message;
        server_ = std::move(*bound);
        ASSERT_FALSE(server_->bound_ports().empty());
        port_ = server_->bound_ports().front();
        ASSERT_NE(port_, 0);
        // run() blocks for as long as the server serves, so it needs a thread of its own.
        runner_ = std::thread([this] { server_->run(); });
    }
    // Also copes with tests that have already joined runner_, or destroyed server_ after joining
    // it.
    void TearDown() override {
        if (!server_) return;
        server_->stop();
        if (runner_.joinable()) runner_.join();
    }
    // Returns a copy made under the lock, so the caller can look at it while further crashes are
    // noted.
    std::vector<std::string> crashes() {
        std::lock_guard lock(mutex_);
        return crashes_;
    }

    std::shared_ptr<Router> router_ = std::make_shared<Router>();
    std::unique_ptr<Server> server_;
    std::thread runner_;
    unsigned short port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> crashes_;
};

TEST_F(ServerTest, KeepAliveServesRequestsOnOneConnection) {
    // The handler echoes each part of the request as it sees it, so one string comparison covers
    // method, path, query, parameter, header, body and peer address.
    router_->root().add("POST", "/echo/{name}", [](Request& request) {
        return text(request.method + "|" + request.path + "|" + request.query_string + "|" +
                    std::string(request.param("name")) + "|" +
                    std::string(request.header("x-Mixed-Case")) + "|" + request.body + "|" +
                    request.remote_address);
    });
    router_->root().get("/hello", [](Request&) { return text("hi"); });
    start();
    Client client(port_);
    // The target has a doubled slash, a trailing slash and an escaped space, the header is asked
    // for in another case than it was sent, and the body is compressed.
    auto first = client.exchange(raw_request("POST", "/echo//a%20b/?q=1&r=%20",
                                             "X-Mixed-Case: Yes\r\nContent-Encoding: deflate\r\n",
                                             zlib_compress("the body")));
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->result_int(), 200);
    // The path loses its extra slashes but keeps %20, the parameter is decoded to "a b", the query
    // string stays as sent, and the body is already inflated.
    EXPECT_EQ(first->body(), "POST|/echo/a%20b|q=1&r=%20|a b|Yes|the body|127.0.0.1");
    EXPECT_EQ((*first)[bhttp::field::connection], "keep-alive");
    EXPECT_EQ((*first)[bhttp::field::content_type], "text/plain");
    EXPECT_EQ((*first)[bhttp::field::content_length], std::to_string(first->body().size()));

    auto second = client.exchange(raw_request("GET", "/hello"));
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(second->body(), "hi");

    // An unknown path still gets a Content-Length of 0, without which the client could not tell
    // where the answer ends on an open connection.
    auto missing = client.exchange(raw_request("GET", "/nowhere"));
    ASSERT_TRUE(missing) << missing.error().message();
    EXPECT_EQ(missing->result_int(), 404);
    EXPECT_EQ(missing->body(), "");
    EXPECT_EQ((*missing)[bhttp::field::content_length], "0");

    auto last = client.exchange(raw_request("GET", "/hello", "Connection: close\r\n"));
    ASSERT_TRUE(last) << last.error().message();
    EXPECT_EQ((*last)[bhttp::field::connection], "close");
    // A second read with nothing asked: the only good outcome is the server's own close, right
    // after the answer marked "close".
    auto after = client.receive();
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), bhttp::error::end_of_stream);
}

// The client gets no status at all, just the end of the stream, while the text of the exception
// reaches the crash callback.
TEST_F(ServerTest, ThrowingHandlerClosesItsConnectionWithoutAnswer) {
    router_->root().get("/boom", [](Request&) -> Response { throw std::runtime_error("kaputt"); });
    router_->root().get("/fine", [](Request&) { return text("fine"); });
    start();
    Client crashed(port_);
    auto answer = crashed.exchange(raw_request("GET", "/boom"));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), bhttp::error::end_of_stream);
    // Checked without waiting, so the callback has to run before the connection closes.
    ASSERT_EQ(crashes().size(), 1u);
    EXPECT_NE(crashes()[0].find("kaputt"), std::string::npos) << crashes()[0];

    // The first connection is gone; a new one shows that the server itself survived the exception.
    Client next(port_);
    auto fine = next.exchange(raw_request("GET", "/fine"));
    ASSERT_TRUE(fine) << fine.error().message();
    EXPECT_EQ(fine->body(), "fine");
}

// /slow can finish well only if /fast is served meanwhile. Were the handler to block the one I/O
// thread, /slow would give up after 10 s and answer "timed out", still inside the client's 15 s,
// so the failure would show up as a wrong body.
TEST_F(ServerTest, SlowHandlerDoesNotHoldUpOtherConnections) {
    std::promise<void> fast_done;
    std::shared_future<void> released = fast_done.get_future().share();
    router_->root().get("/slow", [released](Request&) {
        bool ok = released.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        return text(ok ? "released" : "timed out");
    });
    router_->root().get("/fast", [&fast_done](Request&) {
        // A promise can be set once; a second request to /fast would throw here.
        fast_done.set_value();
        return text("fast");
    });
    ServerOptions options;
    options.io_threads = 1;  // even one I/O thread must not be blocked by a handler
    start(options);
    Client slow(port_);
    // Sent without reading the answer, which is collected after /fast has been served.
    slow.send(raw_request("GET", "/slow"));
    Client fast(port_);
    auto quick = fast.exchange(raw_request("GET", "/fast"));
    ASSERT_TRUE(quick) << quick.error().message();
    EXPECT_EQ(quick->body(), "fast");
    auto late = slow.receive();
    ASSERT_TRUE(late) << late.error().message();
    EXPECT_EQ(late->body(), "released");
}

TEST_F(ServerTest, LimitsAndBadRequestsAreAnswered) {
    router_->root().post(
        "/in", [](Request& request) { return text(std::to_string(request.body.size())); });
    ServerOptions options;
    options.json_body_limit = 1000;
    options.multipart_body_limit = 4000;
    start(options);
    // 9000 bytes of value exceed 8 KiB (8192) in a single field.
    const std::string big_field = "X-Big: " + std::string(9000, 'a') + "\r\n";
    std::string many_fields;
    // Each field is about 709 bytes, far below the limit for one field, but a hundred of them make
    // nearly 71,000 bytes, over the 65,536 of the whole head.
    for (int i = 0; i < 100; ++i)
        many_fields += "X-F" + std::to_string(i) + ": " + std::string(700, 'b') + "\r\n";
    // The sizes sit close to the limits of 1000 and 4000: 1001 plain bytes fail, while 3000 pass
    // as multipart, and 4001 fail there too. The bomb is small on the wire and crosses 1000 only
    // once inflated, so the limit has to hold for the decoded size.
    const Exchange cases[] = {
        {"field over 8 KiB", raw_request("POST", "/in", big_field), 431, ""},
        {"head over 64 KiB", raw_request("POST", "/in", many_fields), 431, ""},
        {"json body over limit", raw_request("POST", "/in", "", std::string(1001, 'x')), 413,
         R"({"detail":"Request body too large"})"},
        {"multipart under its own limit",
         raw_request("POST", "/in", "Content-Type: multipart/form-data; boundary=b\r\n",
                     std::string(3000, 'x')),
         200, "3000"},
        {"multipart over its limit",
         raw_request("POST", "/in", "Content-Type: multipart/form-data; boundary=b\r\n",
                     std::string(4001, 'x')),
         413, R"({"detail":"Request body too large"})"},
        {"deflate bomb",
         raw_request("POST", "/in", "Content-Encoding: deflate\r\n",
                     zlib_compress(std::string(100000, '\0'))),
         413, R"({"detail":"Request body too large"})"},
        {"undecodable body", raw_request("POST", "/in", "Content-Encoding: gzip\r\n", "plain"), 400,
         R"({"detail":"Invalid request body encoding"})"},
        {"broken request line", "NOT HTTP\r\n\r\n", 400, ""},
    };
    for (const Exchange& c : cases) {
        // A connection for each case, so that a refusal which closes it cannot disturb the next
        // case.
        Client client(port_);
        auto answer = client.exchange(c.request);
        ASSERT_TRUE(answer) << c.what << ": " << answer.error().message();
        EXPECT_EQ(answer->result_int(), c.status) << c.what;
        if (!c.body.empty()) {
            EXPECT_EQ(answer->body(), c.body) << c.what;
        }
    }
}

// True once `dir` holds no file, waiting a moment for the handler thread to let go.
bool empties(const std::filesystem::path& dir) {
    // Looks up to 100 times, 10 ms apart, so for about a second. A directory that does not exist
    // gives an end iterator through the error code and therefore counts as empty.
    for (int i = 0; i < 100; ++i) {
        std::error_code ec;
        if (std::filesystem::directory_iterator(dir, ec) == std::filesystem::directory_iterator())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The three routes share one handler and differ in their body rule alone. The prefix of the
// answer, "file:" or "memory:", tells which way the body took.
TEST_F(ServerTest, RoutesTakeTheirBodyToAFileOrToTheJsonLimit) {
    // The random suffix keeps runs at the same time out of each other's directory, as the test
    // counts on seeing its own files alone.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("server_test_bodies_" + std::to_string(std::random_device{}()));
    auto where = [](Request& request) {
        if (!request.body_file) return text("memory:" + request.body);
        // Read inside the handler, while the request still holds its file; the test later expects
        // the directory to be empty.
        std::ifstream in(request.body_file->path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return text("file:" + bytes.str());
    };
    router_->root().post("/file", where, BodyRule{.to_file = true});
    router_->root().post("/json", where, BodyRule{.json_limit = true});
    router_->root().post("/plain", where);
    ServerOptions options;
    options.json_body_limit = 1000;
    options.multipart_body_limit = 4000;
    options.body_file_dir = dir;
    start(options);
    const std::string form = "Content-Type: multipart/form-data; boundary=b\r\n";
    // 3000 lies between the two limits: too much for the JSON limit of 1000, fine for the
    // multipart limit of 4000. A 200 therefore shows that the multipart limit was applied.
    const std::string body(3000, 'x');
    // Both outcomes matter for the files: an accepted body must be gone after its answer, and a
    // refused one must not leave its beginning behind.
    const Exchange cases[] = {
        {"multipart to a file route", raw_request("POST", "/file", form, body), 200,
         "file:" + body},
        {"encoded body decoded into the file",
         raw_request("POST", "/file", form + "Content-Encoding: deflate\r\n", zlib_compress(body)),
         200, "file:" + body},
        {"a body that is not a form stays in memory", raw_request("POST", "/file", "", "{}"), 200,
         "memory:{}"},
        {"other routes keep theirs in memory", raw_request("POST", "/plain", form, body), 200,
         "memory:" + body},
        {"a file route keeps the multipart limit",
         raw_request("POST", "/file", form, std::string(4001, 'x')), 413,
         R"({"detail":"Request body too large"})"},
        {"bomb into a file",
         raw_request("POST", "/file", form + "Content-Encoding: deflate\r\n",
                     zlib_compress(std::string(100000, '\0'))),
         413, R"({"detail":"Request body too large"})"},
        {"a form to a JSON-limited route over that limit",
         raw_request("POST", "/json", form, std::string(1001, 'x')), 413,
         R"({"detail":"Request body too large"})"},
        {"a form to a JSON-limited route within it",
         raw_request("POST", "/json", form, std::string(1000, 'x')), 200,
         "memory:" + std::string(1000, 'x')},
    };
    for (const Exchange& c : cases) {
        Client client(port_);
        auto answer = client.exchange(c.request);
        ASSERT_TRUE(answer) << c.what << ": " << answer.error().message();
        EXPECT_EQ(answer->result_int(), c.status) << c.what;
        EXPECT_EQ(answer->body(), c.body) << c.what;
        // Checked after each case, so a leftover file is blamed on the request that made it.
        EXPECT_TRUE(empties(dir)) << c.what;
    }
    // A body cut off halfway leaves no file either: seen while it arrives, gone once it broke.
    {
        Client client(port_);
        // The head takes about a hundred of these 2000 bytes, so some 1900 of the promised 3000
        // body bytes arrive and the server keeps waiting for the rest.
        client.send(raw_request("POST", "/file", form, body).substr(0, 2000));
        bool seen = false;
        // The file appears at a moment the client cannot know, so this polls for up to a second.
        // The client stays open meanwhile; leaving the block closes it and breaks the body off.
        for (int i = 0; i < 100 && !seen; ++i) {
            std::error_code ec;
            seen = std::filesystem::directory_iterator(dir, ec) !=
                   std::filesystem::directory_iterator();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(seen);
    }
    EXPECT_TRUE(empties(dir));
    // Chunked, without a length: refused at the limit while it arrives.
    Client chunked(port_);
    // Written by hand because raw_request() would add a Content-Length, and the server must not
    // learn the size beforehand.
    std::string raw =
        "POST /file HTTP/1.1\r\nHost: t\r\n" + form + "Transfer-Encoding: chunked\r\n\r\n";
    // 3e8 is 1000 in hexadecimal. Five such chunks make 5000 bytes, so the limit of 4000 is
    // crossed within the body and not at its end.
    for (int i = 0; i < 5; ++i) raw += "3e8\r\n" + std::string(1000, 'c') + "\r\n";
    raw += "0\r\n\r\n";
    auto refused = chunked.exchange(raw);
    ASSERT_TRUE(refused) << refused.error().message();
    EXPECT_EQ(refused->result_int(), 413);
    EXPECT_TRUE(empties(dir));
    std::filesystem::remove_all(dir);
}

TEST_F(ServerTest, ExpectContinueGetsTheInterimAnswer) {
    router_->root().post("/in", [](Request& request) { return text(request.body); });
    start();
    Client client(port_);
    // Announces four bytes but holds them back. A server that waited for the body before answering
    // would leave both sides waiting until a deadline.
    client.send(
        "POST /in HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
    // The interim answer is a complete message without a body, so it takes a receive() of its own;
    // the real answer comes with the next one.
    auto interim = client.receive();
    ASSERT_TRUE(interim) << interim.error().message();
    EXPECT_EQ(interim->result_int(), 100);
    client.send("data");
    auto answer = client.receive();
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(answer->body(), "data");
}

TEST_F(ServerTest, SilentAndIdleConnectionsAreClosed) {
    router_->root().get("/", [](Request&) { return text("up"); });
    ServerOptions options;
    // Both limits are far below the client's 15 s, so a server that fails to close shows as a
    // timeout and not as end_of_stream.
    options.head_timeout = std::chrono::seconds(1);
    options.keep_alive = std::chrono::seconds(1);
    start(options);
    Client silent(port_);
    silent.send("GET / HTTP/1.1\r\n");  // a head that never ends
    auto cut = silent.receive();
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), bhttp::error::end_of_stream);  // closed by the server, not our deadline

    Client idle(port_);
    // One full exchange first, so that the wait which follows is the pause between requests and
    // not the wait for a first head.
    ASSERT_TRUE(idle.exchange(raw_request("GET", "/")));
    auto after = idle.receive();
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), bhttp::error::end_of_stream);
}

// The signal goes to the whole test process, which survives only because the server has its
// handling installed.
TEST_F(ServerTest, TerminationSignalStopsTheServer) {
    router_->root().get("/", [](Request&) { return text("up"); });
    start();
    Client idle(port_);  // an open keep-alive connection is dropped, not waited for
    auto answer = idle.exchange(raw_request("GET", "/"));  // run() is serving: signals are caught
    ASSERT_TRUE(answer) << answer.error().message();
    ASSERT_EQ(std::raise(SIGTERM), 0);
    // Returns only when the signal has ended run(), as stop() has not been called. TearDown then
    // finds the thread no longer joinable.
    runner_.join();
    auto after = idle.receive();
    // Which error the dropped connection gives is left open; it matters only that no further
    // answer arrives.
    EXPECT_FALSE(after);
}

TEST(ServerSignals, ASignalBetweenBindAndRunEndsTheRunAtOnce) {
    // Sent while the caller still prepares (prints that it listens): without the handling
    // installed by then, the signal would end the test process.
    for (int signal : {SIGINT, SIGTERM}) {
        ServerOptions options;
        options.address = "127.0.0.1:0";
        auto bound = Server::bind(std::move(options), std::make_shared<Router>());
        ASSERT_TRUE(bound) << bound.error().message;
        // Nothing is running the server yet, so the signal has to be remembered until run() starts
        // below.
        ASSERT_EQ(std::raise(signal), 0);
        // Declared after `bound`: the future of std::async waits in its destructor, so the server
        // is still there until run() has returned.
        auto ran = std::async(std::launch::async, [&] { (*bound)->run(); });
        EXPECT_EQ(ran.wait_for(std::chrono::seconds(10)), std::future_status::ready) << signal;
    }
}

// The messages the default logger writes while one lives.
class CapturedLog {
  public:
    // Swaps the process-wide default logger, so the messages of all threads that log through it
    // land in sink_.
    CapturedLog() : saved_(spdlog::default_logger()) {
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("captured", sink_));
    }
    // Runs at the end of the test body, before TearDown stops the server; what is logged while
    // stopping goes to the old logger.
    ~CapturedLog() { spdlog::set_default_logger(saved_); }
    std::vector<std::string> lines() { return sink_->lines(); }

  private:
    class Sink : public spdlog::sinks::base_sink<std::mutex> {
      public:
        std::vector<std::string> lines() {
            // Takes the mutex that base_sink holds around sink_it_(), so a copy is not made in the
            // middle of an append.
            std::lock_guard lock(mutex_);
            return lines_;
        }

      protected:
        void sink_it_(const spdlog::details::log_msg& message) override {
            // Stores the message text alone, which lets the tests compare whole lines without a
            // time or level in them.
            lines_.emplace_back(message.payload.data(), message.payload.size());
        }
        void flush_() override {}

      private:
        std::vector<std::string> lines_;
    };
    std::shared_ptr<spdlog::logger> saved_;
    std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
};

// Four clients get stuck at different points, and the log must say how far each one came: nothing
// for the silent one, no request line for the half line, the full line for the others.
TEST_F(ServerTest, ARequestThatMissesItsDeadlineIsLoggedWithItsRequestLine) {
    router_->root().post("/upload", [](Request&) { return text("stored"); });
    CapturedLog log;
    ServerOptions options;
    options.head_timeout = std::chrono::seconds(1);
    options.keep_alive = std::chrono::seconds(1);
    options.body_idle_timeout = std::chrono::seconds(1);
    start(options);
    Client silent(port_);  // connects and sends nothing: no request, nothing to tell
    Client head(port_);
    // The request line is complete but the blank line that ends the head is missing.
    head.send("GET /reports/x?y=1 HTTP/1.1\r\nHost: test\r\n");
    Client part(port_);
    part.send("GET /p");  // not even a whole line
    Client body(port_);
    // Promises 10 bytes and sends 3, so the head is accepted and the pause in the body is what
    // runs out.
    body.send("POST /upload HTTP/1.1\r\nHost: test\r\nContent-Length: 10\r\n\r\nabc");
    for (Client* client : {&silent, &head, &part, &body}) {
        auto cut = client->receive();
        ASSERT_FALSE(cut) << cut->result_int();
        EXPECT_EQ(cut.error(), bhttp::error::end_of_stream);
    }
    // The stream closes the socket itself when its time is up, just before the session sees it.
    auto lines = log.lines();
    // Waits up to 5 s for three lines, not four, because the connection that sent nothing leaves
    // none.
    for (int i = 0; i < 500 && lines.size() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lines = log.lines();
    }
    // The deadlines run out at nearly the same time, so the order of the lines is not fixed.
    // Sorted, "body" comes before "head", and the line without a request comes before the longer
    // one that begins the same.
    std::sort(lines.begin(), lines.end());
    const std::string by = "connection from 127.0.0.1 closed without an answer: ";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         by + "the request body paused longer than 1 s: POST /upload",
                         by + "the request head did not arrive within its time",
                         by + "the request head did not arrive within its time: GET /reports/x?y=1",
                     }));
}

// A body that trickles in keeps clear of the pause limit, but not of the deadline of the
// whole body: it is answered 408 and its connection closes.
TEST_F(ServerTest, ABodyTricklingPastItsDeadlineIsAnswered408AndItsConnectionCloses) {
    router_->root().post("/upload", [](Request&) { return text("stored"); });
    CapturedLog log;
    ServerOptions options;
    // Far above the 200 ms between two bytes, so it cannot be the pause limit that ends this
    // request.
    options.body_idle_timeout = std::chrono::seconds(5);
    options.body_grace = std::chrono::seconds(1);
    // The 100 announced bytes are worth about 0.1 s at this rate, so the grace of 1 s is nearly
    // all the time the body gets.
    options.body_min_rate = 1024;
    start(options);
    Client slow(port_);
    slow.send("POST /upload HTTP/1.1\r\nHost: test\r\nContent-Length: 100\r\n\r\nab");
    const auto started = std::chrono::steady_clock::now();
    // receive() blocks the test thread, so the trickle needs its own. It sends for about 2.4 s,
    // past the deadline, and reaches 14 bytes of 100 at most, so the body can never complete. The
    // catch is needed because an exception that leaves a thread's function ends the process.
    std::thread trickle([&slow] {
        try {
            for (int i = 0; i < 12; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                slow.send("c");
            }
        } catch (const boost::system::system_error&) {
            // The server has hung up.
        }
    });
    auto answer = slow.receive();
    // Taken before the join, which may last until the trickle has run its course and would spoil
    // the measurement.
    const auto waited = std::chrono::steady_clock::now() - started;
    // Must come before the first ASSERT: returning from the test with the thread still joinable
    // would end the process.
    trickle.join();
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(answer->result_int(), 408);
    EXPECT_EQ(answer->body(), R"({"detail":"The request body did not arrive in time"})");
    EXPECT_EQ((*answer)[bhttp::field::connection], "close");
    // The lower bound shows that the grace was given, with a little slack for the clock; the upper
    // one lies below the 5 s of the pause limit.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(3));
    auto after = slow.receive();
    EXPECT_FALSE(after);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "connection from 127.0.0.1 answered 408: the request body did not arrive within "
              "its 1 s: POST /upload");
}

// Bodies slower than the grace alone allows but within the rate, told or untold in length.
TEST_F(ServerTest, ABodyWithinTheRateIsServedPastTheGrace) {
    router_->root().post(
        "/upload", [](Request& request) { return text(std::to_string(request.body.size())); });
    ServerOptions options;
    // The pieces arrive at about 0.7, 1.4 and 2.1 s, so the last comes well after the grace. At
    // 1024 bytes a second the announced 3000 bytes are worth about 2.9 s, which leaves room for
    // it.
    options.body_grace = std::chrono::seconds(1);
    options.body_min_rate = 1024;
    start(options);
    struct Case {
        const char* what;
        std::string head;
        std::vector<std::string> pieces;
    };
    const std::string part(1000, 'x');
    // Frames data as one HTTP chunk with its size in hexadecimal: 1000 bytes begin with "3e8".
    auto chunk = [&](const std::string& data) {
        std::ostringstream out;
        out << std::hex << data.size() << "\r\n" << data << "\r\n";
        return out.str();
    };
    // With chunks no total is known ahead, so time can be earned only by bytes that have arrived.
    // The first piece therefore carries 2000 bytes, worth nearly 2 s, before the second comes at
    // 1.4 s. The closing zero chunk travels with the last piece.
    const Case cases[] = {
        {"told length",
         "POST /upload HTTP/1.1\r\nHost: t\r\nContent-Length: 3000\r\n\r\n",
         {part, part, part}},
        {"chunked",
         "POST /upload HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n",
         {chunk(part) + chunk(part), chunk(part) + chunk(part), chunk(part) + "0\r\n\r\n"}},
    };
    for (const auto& c : cases) {
        Client client(port_);
        client.send(c.head);
        for (const auto& piece : c.pieces) {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            client.send(piece);
        }
        auto answer = client.receive();
        ASSERT_TRUE(answer) << c.what << ": " << answer.error().message();
        EXPECT_EQ(answer->result_int(), 200) << c.what;
        // `what` is a plain pointer; building a std::string makes this compare the text and not
        // the addresses.
        EXPECT_EQ(answer->body(), c.what == std::string("chunked") ? "5000" : "3000") << c.what;
    }
}

// At the cap a new connection closes the one that has waited longest for its request, never
// one whose request is being served; with every one busy the new one is closed.
TEST_F(ServerTest, TheConnectionCapMakesRoomFromTheLongestWaiting) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    router_->root().get("/", [](Request&) { return text("up"); });
    router_->root().get("/busy", [released](Request&) {
        // Waits without a bound, so the test must set `release` before these requests can be
        // answered.
        released.wait();
        return text("done");
    });
    CapturedLog log;
    ServerOptions options;
    options.max_connections = 3;
    // Long enough that no waiting connection is closed for its own lateness during the test; a
    // close can then come only from the cap.
    options.head_timeout = std::chrono::seconds(20);
    start(options);
    Client oldest(port_);
    // Sets the first connection apart in time, so that it is clearly the one that has waited
    // longest.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Client younger(port_);
    Client younger_still(port_);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The fourth connection with a cap of three: one has to go, and it must be `oldest`.
    Client fresh(port_);
    auto answer = fresh.exchange(raw_request("GET", "/"));
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(answer->body(), "up");
    auto cut = oldest.receive();
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), bhttp::error::end_of_stream);
    // Compares the whole log, so a second closed connection would fail the test as well.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "connection from 127.0.0.1 closed to make room for a new one: the "
                               "most connections the descriptor limit allows are open: a request "
                               "whose head was not read"}));
    // The cap is full with two waiting and `fresh`, idle again: every one is now made busy.
    younger.send(raw_request("GET", "/busy"));
    younger_still.send(raw_request("GET", "/busy"));
    fresh.send(raw_request("GET", "/busy"));
    // Gives the server time to read all three requests. A connection it still counted as waiting
    // could be closed in favour of the next one.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Client refused(port_);
    // Nothing was sent, and none of the three busy connections may be given up, so this one ends
    // without an answer.
    auto none = refused.receive();
    EXPECT_FALSE(none);
    release.set_value();
    // All three still get their answers, which shows that the refused connection cost none of them
    // its place.
    for (Client* client : {&younger, &younger_still, &fresh}) {
        auto done = client->receive();
        ASSERT_TRUE(done) << done.error().message();
        EXPECT_EQ(done->body(), "done");
    }
}

TEST_F(ServerTest, StopReturnsWhileAHandlerIsStillBusy) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    router_->root().get("/busy", [&entered, released](Request&) {
        entered.set_value();
        released.wait();
        return text("late");
    });
    start();
    Client client(port_);
    client.send(raw_request("GET", "/busy"));
    // Waits until the handler is really running; otherwise stop() might come before the request
    // was taken up and the test would prove nothing.
    entered.get_future().wait();
    server_->stop();
    runner_.join();  // bounded: the handler is still blocked here
    release.set_value();
    // Allowed only after the join, because the thread calls run() through server_. TearDown then
    // sees a null pointer and returns.
    server_.reset();
}

ServerOptions listening_on(std::string address) {
    ServerOptions options;
    options.address = std::move(address);
    return options;
}

// A body spooled to a file in several pieces, with a line number on every line.
Response spooled(std::size_t lines) {
    TextSpool spool(1024);
    for (std::size_t i = 0; i < lines; ++i) {
        spool.text() += "line " + std::to_string(i) + "\n";
        // Called after every line, so the text is handed over to the spool bit by bit and not in
        // one go at the end.
        spool.settle();
    }
    auto done = spool.finish();
    // An ASSERT cannot stand in a function that returns a value, so a failure is only noted here
    // and the body is set under its own check below.
    EXPECT_TRUE(done && done->file);
    Response response;
    response.headers.emplace_back("Content-Type", "text/plain");
    if (done) response.set_body(*std::move(done));
    return response;
}

// The session lets go of a sent body on its own strand, just after the last byte leaves.
bool spool_files_back_to(int count) {
    // Tries for about 2 s and wants the exact count, so callers take the number of open files
    // before their first request and compare with that.
    for (int i = 0; i < 200; ++i) {
        if (testing_support::open_spool_files() == count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(ServerTest, SpooledBodyArrivesWholeInOrderAndItsFileGoes) {
    constexpr std::size_t lines = 100'000;  // about 1.3 MB: several pieces
    std::string expected;
    // Built by the same rule as in spooled(); the numbers make a lost, doubled or misplaced piece
    // change the text.
    for (std::size_t i = 0; i < lines; ++i) expected += "line " + std::to_string(i) + "\n";
    router_->root().get("/big", [](Request&) { return spooled(lines); });
    router_->root().get("/hello", [](Request&) { return text("hi"); });
    const int before = testing_support::open_spool_files();
    start();
    Client client(port_);
    // The second round uses the same connection with a new spool, so the first body must have been
    // sent to its exact end.
    for (int round = 0; round < 2; ++round) {
        auto big = client.exchange(raw_request("GET", "/big"));
        ASSERT_TRUE(big) << big.error().message();
        EXPECT_EQ(big->result_int(), 200);
        EXPECT_EQ((*big)[bhttp::field::content_type], "text/plain");
        EXPECT_EQ((*big)[bhttp::field::content_length], std::to_string(expected.size()));
        // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of over a
        // megabyte.
        EXPECT_TRUE(big->body() == expected) << "the body differs from what was spooled";
        EXPECT_TRUE(spool_files_back_to(before));
    }
    // The connection is still good for the next request.
    auto after = client.exchange(raw_request("GET", "/hello"));
    ASSERT_TRUE(after) << after.error().message();
    EXPECT_EQ(after->body(), "hi");
}

// Bytes that outlive every answer are sent as they lie; a 304 sends no body whatever the
// handler left in it, and no Content-Length, which would describe the body it stands for.
TEST_F(ServerTest, LastingBodiesAndBodiless304s) {
    // Static because the response refers to these bytes while they are being sent, after the
    // handler has returned.
    static const std::string kLasting = [] {
        std::string bytes;
        for (int i = 0; bytes.size() < 300'000; ++i) bytes += std::to_string(i) + ",";
        return bytes;
    }();
    router_->root().get("/lasting", [](Request&) {
        Response response;
        response.headers.emplace_back("Content-Type", "text/plain");
        response.lasting_body = kLasting;
        return response;
    });
    router_->root().get("/unchanged", [](Request&) {
        Response response;
        response.status = 304;
        response.headers.emplace_back("ETag", "\"t\"");
        // Both kinds of body are filled on purpose, so that the test notices if either is sent
        // with the 304.
        response.lasting_body = kLasting;
        response.body = "left behind";
        return response;
    });
    start();
    Client client(port_);
    // Stray body bytes after the first 304 would be read as the start of the next answer, so the
    // second round on the same connection would fail.
    for (int round = 0; round < 2; ++round) {
        auto lasting = client.exchange(raw_request("GET", "/lasting"));
        ASSERT_TRUE(lasting) << lasting.error().message();
        EXPECT_EQ(lasting->result_int(), 200);
        EXPECT_EQ((*lasting)[bhttp::field::content_length], std::to_string(kLasting.size()));
        EXPECT_TRUE(lasting->body() == kLasting) << "the body differs from the lasting bytes";
        auto unchanged = client.exchange(raw_request("GET", "/unchanged"));
        ASSERT_TRUE(unchanged) << unchanged.error().message();
        EXPECT_EQ(unchanged->result_int(), 304);
        EXPECT_EQ((*unchanged)[bhttp::field::etag], "\"t\"");
        // The field has to be absent; a length of 0 would not do.
        EXPECT_EQ(unchanged->find(bhttp::field::content_length), unchanged->end());
        EXPECT_EQ(unchanged->body(), "");
    }
    EXPECT_TRUE(crashes().empty());
}

// Two million lines come to about 25 MB, of which the client reads 4096 bytes at most before it
// leaves.
TEST_F(ServerTest, ClientLeavingMidwayLeavesNoSpoolFile) {
    // Far more than the socket buffers take, so that the server is still sending when the
    // client goes.
    router_->root().get("/big", [](Request&) { return spooled(2'000'000); });
    const int before = testing_support::open_spool_files();
    start();
    {
        // A bare socket in place of Client, whose receive() would read the whole answer.
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
        asio::write(socket, asio::buffer(raw_request("GET", "/big")));
        std::array<char, 4096> some{};
        // Having the first bytes proves that the answer is under way and its file open.
        ASSERT_GT(socket.read_some(asio::buffer(some)), 0u);
        EXPECT_EQ(testing_support::open_spool_files(), before + 1);  // still being sent
        socket.set_option(asio::socket_base::linger(true, 0));       // a reset, not a goodbye
    }
    EXPECT_TRUE(spool_files_back_to(before));
    EXPECT_TRUE(crashes().empty());
}

// A handler that waits for its client to leave, with a bound, and counts who came and who left.
struct DepartureWatch {
    // Guards both counters. The handler changes them and reaches() reads them from the test
    // thread.
    std::mutex mutex;
    std::condition_variable changed;
    int entered = 0;
    int told = 0;

    Response wait_for_departure(const Request& request) {
        {
            std::lock_guard lock(mutex);
            ++entered;
        }
        changed.notify_all();
        // A private mutex, so that the long wait does not hold the shared one and block reaches().
        std::mutex own;
        std::condition_variable_any woken;
        std::unique_lock lock(own);
        // The predicate is never true, so the wait ends in one of two ways: a stop request on
        // client_left wakes it, or the 15 s pass.
        woken.wait_for(lock, request.client_left, std::chrono::seconds(15), [] { return false; });
        {
            std::lock_guard counted(mutex);
            // Asks the token itself, because a wait that merely ran out of time must not count as
            // being told.
            if (request.client_left.stop_requested()) ++told;
        }
        changed.notify_all();
        return text("stayed");
    }
    // The counter comes by reference so that each wake-up reads its current value under the lock;
    // it has to be one of the two this mutex guards.
    bool reaches(int& counter, int value) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(15), [&] { return counter >= value; });
    }
};

TEST_F(ServerTest, AHandlerIsToldWhenItsClientLeaves) {
    DepartureWatch watch;
    router_->root().get("/wait",
                        [&watch](Request& request) { return watch.wait_for_departure(request); });
    start();
    struct Case {
        const char* what;
        bool reset;
    };
    // The counters are never reset, so the first client waits for 1 and the second for 2.
    int round = 0;
    for (const Case& c : {Case{"a close", false}, Case{"a reset", true}}) {
        ++round;
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
        asio::write(socket, asio::buffer(raw_request("GET", "/wait")));
        // The client may leave only once its handler is running, or there would be nobody to tell.
        ASSERT_TRUE(watch.reaches(watch.entered, round)) << c.what;
        // With a linger time of zero, close() sends a reset; without it the connection ends in the
        // ordinary way. The handler has to hear of both.
        if (c.reset) socket.set_option(asio::socket_base::linger(true, 0));
        socket.close();
        EXPECT_TRUE(watch.reaches(watch.told, round)) << c.what;
    }
    EXPECT_TRUE(crashes().empty());
}

// The first server never runs: binding alone takes the port, and it stays taken while `first`
// lives.
TEST(ServerBind, PortInUseGivesTheSystemText) {
    auto first = Server::bind(listening_on("127.0.0.1:0"), std::make_shared<Router>());
    ASSERT_TRUE(first) << first.error().message;
    // The port the system chose for the first server, so the clash does not depend on a fixed
    // number being free.
    std::string taken = "127.0.0.1:" + std::to_string((*first)->bound_ports().front());
    auto second = Server::bind(listening_on(taken), std::make_shared<Router>());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "Address already in use");
}

TEST(ServerBind, UnresolvableHostGivesTheResolverText) {
    // A host name that cannot resolve, so the error arises before there is any address to bind.
    auto server = Server::bind(listening_on("--help:12315"), std::make_shared<Router>());
    ASSERT_FALSE(server);
    // The resolver's wording differs between systems, so the test asks only for some text that is
    // not the general message.
    EXPECT_FALSE(server.error().message.empty());
    EXPECT_NE(server.error().message, "Could not bind to address");
}

TEST(ServerBind, LocalhostBindsEveryAddressItNames) {
    auto server = Server::bind(listening_on("localhost:0"), std::make_shared<Router>());
    ASSERT_TRUE(server) << server.error().message;
    // How many addresses localhost has, IPv4, IPv6 or both, depends on the machine, so one port is
    // enough.
    EXPECT_GE((*server)->bound_ports().size(), 1u);
}

}  // namespace
}  // namespace tbn::http
