// What a connection may make the server hold: a body is read only once its route's check of
// the head admits the caller, a reader that takes its answer too slowly is closed, and at the
// connection cap such a reader makes room; a large body's memory is handed back once let go.
#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/read.hpp>
#include <future>

#include "http_server_fixture.h"

namespace tbn::http {
namespace {

using namespace server_testing;

// Polls `done` for up to ten seconds: the server acts on its own threads.
template <class Done>
bool eventually(Done done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

bool logged(CapturedLog& log, std::string_view part) {
    return eventually([&] {
        auto lines = log.lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.contains(part); });
    });
}

// A connection whose reader takes nothing unless told to, with a small receive buffer so that
// the answer stays with the server.
class StalledReader {
  public:
    StalledReader(unsigned short port, const std::string& request) : socket_(io_) {
        socket_.open(tcp::v4());
        socket_.set_option(asio::socket_base::receive_buffer_size(4096));
        socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        asio::write(socket_, asio::buffer(request));
    }
    // Takes a few bytes, so that the answer has begun.
    void take_some() {
        std::array<char, 64> some{};
        asio::read(socket_, asio::buffer(some));
        taken_ += some.size();
    }
    // Everything up to the end of the stream: what the reader got in all.
    std::size_t take_rest() {
        std::array<char, 65536> piece{};
        beast::error_code ec;
        while (!ec) taken_ += socket_.read_some(asio::buffer(piece), ec);
        return taken_;
    }

  private:
    asio::io_context io_;
    tcp::socket socket_;
    std::size_t taken_ = 0;
};

// Far more than the socket buffers of both ends take.
const std::string& large_answer() {
    static const std::string bytes(8u << 20, 'a');
    return bytes;
}

Response lasting(const std::string& bytes) {
    Response response;
    response.lasting_body = bytes;
    return response;
}

class ServerAdmission : public ServerTest {};

TEST_F(ServerAdmission, ACheckedHeadIsRefusedBeforeItsBodyIsRead) {
    std::atomic<int> handled{0};
    BodyRule rule = limited(1u << 20);
    rule.check_head = [](Request& head) -> std::optional<Response> {
        if (head.header("authorization") == "yes" && head.param("id") == "7") return std::nullopt;
        Response refusal = text("refused " + head.path);
        refusal.status = 401;
        return refusal;
    };
    router_->root().post(
        "/upload/{id}",
        [&handled](Request& request) {
            ++handled;
            return text("took " + std::to_string(request.body.size()));
        },
        rule);
    start();
    const std::string body(5000, 'b');
    const std::string head = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    const std::string expect = "Expect: 100-continue\r\n";
    struct Case {
        const char* what;
        std::string head;
        int first_status;  // of the first answer, before any of the body is sent
        std::string first_body;
    } cases[] = {
        {"a refused caller waiting for 100 Continue",
         "POST /upload/7 HTTP/1.1\r\nHost: t\r\n" + expect + head + "\r\n", 401,
         "refused /upload/7"},
        {"a refused caller sending its body at once",
         "POST //upload/7/ HTTP/1.1\r\nHost: t\r\nAuthorization: no\r\n" + head + "\r\n", 401,
         "refused /upload/7"},
        {"a caller refused for the path's parameter",
         "POST /upload/8 HTTP/1.1\r\nHost: t\r\nAuthorization: yes\r\n" + head + "\r\n", 401,
         "refused /upload/8"},
        {"an admitted caller waiting for 100 Continue",
         "POST /upload/7 HTTP/1.1\r\nHost: t\r\nAuthorization: yes\r\n" + expect + head + "\r\n",
         100, ""},
        {"no route for a body still to come",
         "POST /elsewhere HTTP/1.1\r\nHost: t\r\nAuthorization: yes\r\n" + head + "\r\n", 404, ""},
    };
    for (const Case& c : cases) {
        Client client(port_);
        client.send(c.head);
        auto first = client.receive();
        ASSERT_TRUE(first) << c.what << ": " << first.error().message();
        EXPECT_EQ(first->result_int(), c.first_status) << c.what;
        EXPECT_EQ(first->body(), c.first_body) << c.what;
        if (c.first_status != 100) {
            EXPECT_EQ((*first)[bhttp::field::connection], "close") << c.what;
            continue;
        }
        client.send(body);
        auto answer = client.receive();
        ASSERT_TRUE(answer) << c.what << ": " << answer.error().message();
        EXPECT_EQ(answer->body(), "took 5000") << c.what;
    }
    EXPECT_EQ(handled, 1);
    // A body that came with its head goes to the handler, which makes the route's checks itself.
    Client client(port_);
    auto answer = client.exchange(raw_request("POST", "/upload/7", "", body));
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(answer->body(), "took 5000");
}

TEST_F(ServerAdmission, ACheckThatThrowsClosesTheConnectionWithoutAnswer) {
    BodyRule rule = limited(1u << 20);
    rule.check_head = [](Request&) -> std::optional<Response> { throw std::runtime_error("no"); };
    router_->root().post(
        "/upload", [](Request&) { return text("never"); }, rule);
    start();
    Client client(port_);
    client.send("POST /upload HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\n");
    auto answer = client.receive();
    EXPECT_FALSE(answer);
    EXPECT_EQ(crashes(), (std::vector<std::string>{"exception in handler of POST /upload: no"}));
}

TEST_F(ServerAdmission, AReaderBelowTheLeastRateIsClosed) {
    router_->root().get("/big", [](Request&) { return lasting(large_answer()); });
    CapturedLog log;
    ServerOptions options;
    options.answer_window = std::chrono::seconds(1);
    options.answer_min_rate = 1u << 20;
    start(options);
    const auto started = std::chrono::steady_clock::now();
    StalledReader slow(port_, raw_request("GET", "/big"));
    slow.take_some();
    EXPECT_TRUE(logged(log,
                       "answer to GET /big cut short: 127.0.0.1 took less than 1048576 "
                       "bytes a second of it over 2 s"));
    // Judged over a second window too before it is cut.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_LT(slow.take_rest(), large_answer().size());
    // A reader that keeps up gets the whole answer.
    Client fast(port_);
    auto answer = fast.exchange(raw_request("GET", "/big"));
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_TRUE(answer->body() == large_answer());
}

// With no connection waiting for its request, the one whose reader is slowest makes room; one
// busy in its handler never does.
TEST_F(ServerAdmission, AtTheCapASlowReaderMakesRoomWhenNoneWaits) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    router_->root().get("/", [](Request&) { return text("up"); });
    router_->root().get("/big", [](Request&) { return lasting(large_answer()); });
    router_->root().get("/busy", [&entered, released](Request&) {
        entered.set_value();
        released.wait();
        return text("done");
    });
    CapturedLog log;
    ServerOptions options;
    options.max_connections = 2;
    start(options);
    StalledReader slow(port_, raw_request("GET", "/big"));
    slow.take_some();
    Client busy(port_);
    busy.send(raw_request("GET", "/busy"));
    entered.get_future().wait();
    Client fresh(port_);
    auto answer = fresh.exchange(raw_request("GET", "/"));
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(answer->body(), "up");
    EXPECT_LT(slow.take_rest(), large_answer().size());
    EXPECT_TRUE(logged(log, "closed to make room for a new one"));
    release.set_value();
    auto done = busy.receive();
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(done->body(), "done");
}

TEST_F(ServerAdmission, ALargeBodyLetGoHandsItsMemoryBack) {
    std::atomic<int> given_back{0};
    router_->root().post(
        "/in", [](Request& request) { return text(std::to_string(request.body.size())); },
        limited(4u << 20));
    ServerOptions options;
    options.give_back_memory = [&given_back] { ++given_back; };
    start(options);
    const std::string large(2u << 20, 'x');
    Client client(port_);
    struct Case {
        std::string body;
        int given_back;  // once its answer is in
    } cases[] = {{large, 1}, {"small", 1}, {large, 2}};
    for (const Case& c : cases) {
        auto answer = client.exchange(raw_request("POST", "/in", "", c.body));
        ASSERT_TRUE(answer) << answer.error().message();
        EXPECT_EQ(answer->body(), std::to_string(c.body.size()));
        EXPECT_EQ(given_back, c.given_back) << c.body.size();
    }
    // A body cut off halfway is let go as its connection closes.
    {
        Client cut(port_);
        cut.send(raw_request("POST", "/in", "", large).substr(0, 1536u << 10));
    }
    EXPECT_TRUE(eventually([&] { return given_back == 3; })) << given_back;
}

}  // namespace
}  // namespace tbn::http
