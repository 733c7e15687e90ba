/*
 * Checks two socket helpers over a real loopback connection made by connect_loopback.
 * tcp_bytes_received counts the bytes that reached one end, whether read or still waiting, and
 * wait_readable reports that a read would not block, be it for data or a closed peer. Connection
 * owns both ends and closes them even when an assertion leaves the test early.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/socket_reads.h"

namespace tbn {
namespace {

// A loopback TCP connection: the client's end and the server's.
struct Connection {
    int client = -1, server = -1;
    // -1 marks an end that is not open, so a half-made connection can be destroyed as well.
    ~Connection() {
        if (client >= 0) close(client);
        if (server >= 0) close(server);
    }
};

// Fills an argument instead of returning a Connection because ASSERT macros need a function
// returning void. A failed one ends only this function, hence the ASSERT_NO_FATAL_FAILURE around
// the calls.
void connect_loopback(Connection& c) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    // The port was left at zero, so the system picked a free one at bind; connect needs it read
    // back.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    c.client = socket(AF_INET, SOCK_STREAM, 0);
    // One thread is enough: the kernel finishes the handshake into the listen queue, so connect
    // returns before accept is called.
    ASSERT_EQ(connect(c.client, reinterpret_cast<sockaddr*>(&address), size), 0);
    c.server = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(c.server, 0);
}

TEST(SocketReads, CountsWhatArrivedReadOrNot) {
    Connection c;
    ASSERT_NO_FATAL_FAILURE(connect_loopback(c));
    EXPECT_EQ(platform::tcp_bytes_received(c.client), 0u);
    const std::string sent(100000, 'x');
    // Nothing reads yet, so the socket buffers have to take all 100000 bytes for this blocking
    // send to return.
    ASSERT_EQ(send(c.server, sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
    ASSERT_TRUE(platform::wait_readable(c.client));
    std::string got(1000, '\0');
    ASSERT_EQ(recv(c.client, got.data(), got.size(), MSG_WAITALL), 1000);
    // At least what was read has arrived; at most what was sent.
    const auto arrived = platform::tcp_bytes_received(c.client);
    ASSERT_TRUE(arrived);
    EXPECT_GE(*arrived, 1000u);
    EXPECT_LE(*arrived, sent.size());
    // Nothing is counted twice: once all is read, the count is the bytes sent.
    std::string rest(sent.size() - 1000, '\0');
    ASSERT_EQ(recv(c.client, rest.data(), rest.size(), MSG_WAITALL),
              static_cast<ssize_t>(rest.size()));
    EXPECT_EQ(platform::tcp_bytes_received(c.client), sent.size());
}

TEST(SocketReads, AClosedPeerEndsTheWaitAndNoTcpSocketHasNoCount) {
    Connection c;
    ASSERT_NO_FATAL_FAILURE(connect_loopback(c));
    close(c.server);
    // Keeps the destructor from closing this number again, which socketpair below may have been
    // given anew.
    c.server = -1;
    EXPECT_TRUE(platform::wait_readable(c.client));
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // A local stream socket is connected but is not TCP. It must give no count at all, which
    // differs from the 0 of a fresh TCP connection.
    EXPECT_FALSE(platform::tcp_bytes_received(pair[0]));
    close(pair[0]);
    close(pair[1]);
    EXPECT_FALSE(platform::tcp_bytes_received(-1));
    EXPECT_FALSE(platform::wait_readable(-1));
}

}  // namespace
}  // namespace tbn
