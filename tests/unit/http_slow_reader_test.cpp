// A reader is judged by what it takes of an answer, not by what the kernel queued for it: a
// full send buffer that drains slowly takes no new bytes for a long time, yet the reader is
// well above the floor. A reader that takes nothing is still cut.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "http_server_fixture.h"

namespace tbn::http {
namespace {

using namespace server_testing;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kAnswerBytes = 1u << 20;

// A client socket with segments and a receive buffer as small as a slow link's, so that its side
// opens its window in small steps, as it would there. A loopback peer's buffer grows to
// megabytes, and a full one reopens only once a sixteenth of it is free: a reader that takes a
// few KiB a second would then acknowledge nothing for longer than the window.
class RawClient {
  public:
    explicit RawClient(unsigned short port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        int segment = 1000;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        int buffer = 16 * 1024;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        timeval patience{.tv_sec = 15, .tv_usec = 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    bool send(const std::string& raw) {
        return ::send(fd_, raw.data(), raw.size(), MSG_NOSIGNAL) == ssize_t(raw.size());
    }
    // Up to `most` bytes; 0 at the end of the stream or on an error.
    std::size_t read_some(std::string& into, std::size_t most) {
        char piece[65536];
        const ssize_t got = ::recv(fd_, piece, std::min(most, sizeof piece), 0);
        if (got <= 0) return 0;
        into.append(piece, static_cast<std::size_t>(got));
        return static_cast<std::size_t>(got);
    }

  private:
    int fd_;
    bool connected_ = false;
};

struct Pace {
    const char* what;
    std::size_t bytes_a_second;
    bool cut;  // the server closes the connection before the answer is taken
};

class SlowReaderTest : public ServerTest, public ::testing::WithParamInterface<Pace> {};

// Reads at the pace for four windows, then takes the rest at once; what arrived in all.
std::string read_at_pace(RawClient& client, std::size_t bytes_a_second,
                         std::chrono::seconds slow_for) {
    std::string received;
    const auto started = Clock::now();
    constexpr auto tick = std::chrono::milliseconds(250);
    auto next = started;
    while (Clock::now() - started < slow_for) {
        const std::size_t step = bytes_a_second / 4;
        std::size_t got = 0;
        while (got < step) {
            const std::size_t piece = client.read_some(received, step - got);
            if (piece == 0) return received;
            got += piece;
        }
        next += tick;
        std::this_thread::sleep_until(next);
    }
    while (client.read_some(received, 65536) != 0) {
    }
    return received;
}

TEST_P(SlowReaderTest, AReaderAboveTheFloorGetsTheWholeAnswer) {
    const Pace pace = GetParam();
    router_->root().get("/big", [](Request&) { return text(std::string(kAnswerBytes, 'x')); });
    ServerOptions options;
    options.answer_window = std::chrono::seconds(1);
    options.answer_min_rate = 1024;
    start(options);
    RawClient client(port_);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("GET /big HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n"));
    const std::string received = read_at_pace(client, pace.bytes_a_second, std::chrono::seconds(5));
    const std::size_t head_end = received.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos) << received.substr(0, 200);
    EXPECT_TRUE(received.starts_with("HTTP/1.1 200 "));
    const std::size_t body = received.size() - head_end - 4;
    if (pace.cut)
        EXPECT_LT(body, kAnswerBytes) << pace.what;
    else
        EXPECT_EQ(body, kAnswerBytes) << pace.what;
}

INSTANTIATE_TEST_SUITE_P(Paces, SlowReaderTest,
                         ::testing::Values(Pace{"twice the floor", 2048, false},
                                           Pace{"nothing taken", 0, true}));

}  // namespace
}  // namespace tbn::http
