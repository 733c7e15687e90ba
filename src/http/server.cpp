/*
 * Opens the listening sockets, hands each accepted connection to a Session and owns the threads
 * that drive them. Server::bind() resolves and listens first, so binding errors come back as a
 * result; run() then starts accepting, spawns the I/O threads and blocks until a stop is asked
 * for. stop() only raises a flag that run() waits on, and run() does the teardown on its own
 * thread. Sessions and handler jobs share one ServerContext, whose gate separates handler threads
 * from the I/O side as the server goes down.
 */
#include "http/server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <condition_variable>
#include <csignal>
#include <list>
#include <thread>

#include "http/session.h"
#include "util/thread_annotations.h"

namespace tbn::http {
namespace {

namespace asio = boost::asio;

// Handlers still running this long after stop() are left behind (see HandlerPool::shutdown).
constexpr std::chrono::milliseconds handler_grace{1000};

// "host:port" split at the last colon; "[::1]:80" loses its brackets.
std::pair<std::string, std::string> split_address(std::string_view address) {
    // Without a colon rfind() gives npos, so the whole text is the host and the port is empty;
    // "localhost:8080" gives "localhost" and "8080".
    std::size_t colon = address.rfind(':');
    std::string_view host = address.substr(0, colon);
    std::string_view port = colon == std::string_view::npos ? "" : address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return {std::string(host), std::string(port)};
}

class ServerImpl final : public Server {
  public:
    ServerImpl(ServerOptions options, std::shared_ptr<const Router> router)
        : context_(std::make_unique<ServerContext>(std::move(options), std::move(router))) {}

    // The gate is closed here too, since a server that was bound but never run has not gone
    // through shut_down().
    ~ServerImpl() override {
        stop();
        context_->gate->close();
    }

    Result<void> open();
    void run() override;
    void stop() override;
    std::vector<unsigned short> bound_ports() const override { return ports_; }

  private:
    Result<void> listen_on(const tcp::endpoint& endpoint);
    void accept(tcp::acceptor& acceptor);
    void run_io();
    void wait_for_stop();
    void shut_down(std::vector<std::thread>& threads);

    std::unique_ptr<ServerContext> context_;  // outlives the io_context and its sessions
    asio::io_context io_;
    // Made with the server, before anyone is told it listens: a SIGINT or SIGTERM from then on
    // waits for run() instead of ending the process.
    asio::signal_set signals_{io_, SIGINT, SIGTERM};
    // A list keeps its elements in place: the pending accept handlers hold references to them.
    std::list<tcp::acceptor> acceptors_;
    std::vector<unsigned short> ports_;
    Mutex stop_mutex_;
    std::condition_variable_any stop_requested_cv_;
    // Nothing sets it back to false, so a stop() that comes before run() is not lost.
    bool stop_requested_ GUARDED_BY(stop_mutex_) = false;
};

// Each step runs only if the ones before it succeeded, so ec holds the first failure; the local
// acceptor then closes as it goes out of scope.
Result<void> ServerImpl::listen_on(const tcp::endpoint& endpoint) {
    tcp::acceptor acceptor(io_);
    boost::system::error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(context_->options.backlog, ec);
    if (ec) return fail(ec.message());
    // Read back from the socket, because port 0 lets the system choose.
    ports_.push_back(acceptor.local_endpoint().port());
    acceptors_.push_back(std::move(acceptor));
    return {};
}

Result<void> ServerImpl::open() {
    auto [host, port] = split_address(context_->options.address);
    tcp::resolver resolver(io_);
    boost::system::error_code ec;
    auto endpoints = resolver.resolve(host, port, tcp::resolver::passive, ec);
    if (ec) return fail(ec.message());
    Result<void> last = fail("Could not bind to address");
    for (const auto& entry : endpoints) {
        // One failing address is dropped as long as another one opens.
        auto opened = listen_on(entry.endpoint());
        if (!opened) last = std::move(opened);
    }
    if (acceptors_.empty()) return last;
    return {};
}

// Each connection gets a strand of its own, so its handlers never run at the same time even with
// several I/O threads. One accept arms the next, and `acceptor` must stay in place as long.
void ServerImpl::accept(tcp::acceptor& acceptor) {
    acceptor.async_accept(asio::make_strand(io_), [this, &acceptor](boost::system::error_code ec,
                                                                    tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (!ec) {
            std::make_shared<Session>(std::move(socket), *context_)->start();
            return accept(acceptor);
        }
        // Out of descriptors or similar: back off instead of spinning.
        auto timer = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
        // The handler holds the timer, which would otherwise be destroyed on return and cancel its
        // own wait.
        timer->async_wait([this, &acceptor, timer](boost::system::error_code) {
            if (acceptor.is_open()) accept(acceptor);
        });
    });
}

void ServerImpl::run_io() {
    // A completion handler that throws ends one run; the thread goes back to serving.
    while (!io_.stopped()) {
        try {
            io_.run();
        } catch (const std::exception& e) {
            if (*context_->on_crash) (*context_->on_crash)(std::string("I/O thread: ") + e.what());
        }
    }
}

// May run on an I/O thread, from the signal handler, so it must not join the threads itself.
void ServerImpl::stop() {
    MutexLock lock(stop_mutex_);
    stop_requested_ = true;
    stop_requested_cv_.notify_all();
}

void ServerImpl::wait_for_stop() {
    MutexLock lock(stop_mutex_);
    stop_requested_cv_.wait(lock, [this]() REQUIRES(stop_mutex_) { return stop_requested_; });
}

void ServerImpl::run() {
    // Keeps io_.run() from returning when no operation is pending.
    auto work = asio::make_work_guard(io_);
    signals_.async_wait([this](boost::system::error_code ec, int) {
        if (!ec) stop();
    });
    for (tcp::acceptor& acceptor : acceptors_) accept(acceptor);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < std::max(1u, context_->options.io_threads); ++i) {
        threads.emplace_back([this] { run_io(); });
    }
    wait_for_stop();
    shut_down(threads);
}

// Ctrl+C stops at once: open connections are dropped, not drained.
void ServerImpl::shut_down(std::vector<std::thread>& threads) {
    context_->gate->close();  // from now on handler threads leave the I/O side alone
    io_.stop();
    // After the join no I/O handler runs any more, so the sessions can be closed from this thread
    // without their strands.
    for (std::thread& thread : threads) thread.join();
    boost::system::error_code ec;
    for (tcp::acceptor& acceptor : acceptors_) acceptor.close(ec);
    for (auto& session : context_->connections.take_all()) session->close_now();
    context_->pool.shutdown(handler_grace);
}

}  // namespace

Result<std::unique_ptr<Server>> Server::bind(ServerOptions options,
                                             std::shared_ptr<const Router> router) {
    auto server = std::make_unique<ServerImpl>(std::move(options), std::move(router));
    if (auto opened = server->open(); !opened) return std::unexpected(opened.error());
    return std::unique_ptr<Server>(std::move(server));
}

}  // namespace tbn::http
