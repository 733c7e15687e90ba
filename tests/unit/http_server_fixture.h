// What the HTTP server's tests share: raw requests, a blocking client with deadlines, a server
// started on a free port for each test, and the log lines written while a test runs.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http/server.h"

namespace tbn::http::server_testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Answer = bhttp::response<bhttp::string_body>;

// The extra headers go in just ahead of Content-Length, so each of them must end in its own CRLF.
// The length is written for an empty body too, as "Content-Length: 0"; a chunked request has to be
// written by hand.
inline std::string raw_request(std::string_view method, std::string_view target,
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
    // Reads asynchronously and runs io_ until the read ends, because the deadline of a tcp_stream
    // works on asynchronous operations alone. A missed deadline comes back as an error like a
    // closed connection does, with a different code.
    std::expected<Answer, beast::error_code> receive() {
        bhttp::response_parser<bhttp::string_body> parser;
        // Lifts the parser's built-in cap on a response body, so that a large answer is not
        // reported as an error.
        parser.body_limit(boost::none);
        beast::error_code result;
        stream_.expires_after(std::chrono::seconds(15));
        bhttp::async_read(stream_, buffer_, parser,
                          [&](beast::error_code ec, std::size_t) { result = ec; });
        // An io_context whose work has run out counts as stopped, and run() would return at once
        // on the second receive() without this.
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
    // Declared after io_, which it is built on and must not outlive.
    beast::tcp_stream stream_{io_};
    // Kept between calls: a read may take in bytes of the next answer, which the next receive()
    // must find here.
    beast::flat_buffer buffer_;
};

// A route's body rule of a limit, and no check of the head.
inline BodyRule limited(std::size_t limit, bool to_file = false) {
    BodyRule rule;
    rule.limit = limit;
    rule.to_file = to_file;
    return rule;
}

inline Response text(std::string body) {
    Response response;
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = std::move(body);
    return response;
}

class ServerTest : public ::testing::Test {
  protected:
    // Port 0 lets the system pick a free port, read back from bound_ports(). A failing ASSERT
    // leaves start() alone, not the test that called it.
    void start(ServerOptions options = {}) {
        options.address = "127.0.0.1:0";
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
        runner_ = std::thread([this] { server_->run(); });
    }
    // Joins before the members go, since the thread calls through server_ and destroying a
    // joinable std::thread ends the process. A test may have joined runner_ itself, hence the
    // check.
    void TearDown() override {
        if (!server_) return;
        server_->stop();
        if (runner_.joinable()) runner_.join();
    }
    std::vector<std::string> crashes() {
        std::lock_guard lock(mutex_);
        return crashes_;
    }

    std::shared_ptr<Router> router_ = std::make_shared<Router>();
    std::unique_ptr<Server> server_;
    std::thread runner_;
    unsigned short port_ = 0;
    // Guards crashes_, which the crash callback fills while the test may be reading it.
    std::mutex mutex_;
    std::vector<std::string> crashes_;
};

// The messages the default logger writes while one lives.
class CapturedLog {
  public:
    // saved_ takes the old logger before the body replaces it, so the destructor can put it back.
    CapturedLog() : saved_(spdlog::default_logger()) {
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("captured", sink_));
    }
    ~CapturedLog() { spdlog::set_default_logger(saved_); }
    std::vector<std::string> lines() { return sink_->lines(); }

  private:
    class Sink : public spdlog::sinks::base_sink<std::mutex> {
      public:
        std::vector<std::string> lines() {
            // This mutex_ is the one of base_sink, which already holds it when it calls sink_it_;
            // locking there again would deadlock.
            std::lock_guard lock(mutex_);
            return lines_;
        }

      protected:
        void sink_it_(const spdlog::details::log_msg& message) override {
            // The payload is the bare message, without the time and level a pattern would add.
            lines_.emplace_back(message.payload.data(), message.payload.size());
        }
        void flush_() override {}

      private:
        std::vector<std::string> lines_;
    };
    std::shared_ptr<spdlog::logger> saved_;
    std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
};

}  // namespace tbn::http::server_testing
