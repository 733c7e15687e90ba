/*
 * Carries one connection through its requests, and keeps the registry that decides which
 * connection gives way when too many are open. A request goes from read_head() through an optional
 * check of its head, the body, and dispatch() to the handler pool; the answer returns by
 * deliver(), and write() picks how to send it. on_written() then reads the next request or closes.
 * Handler jobs hold only a weak reference and post their results to the connection's strand. The
 * phase set along the way tells the registry whether a connection may be closed to make room.
 */
#include "http/session.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>
#include <nlohmann/json.hpp>

#include "http/body_decoding.h"
#include "platform/socket_writes.h"
#include "util/json_text.h"

namespace tbn::http {
namespace {

// A parse error of the request itself, as opposed to the stream ending or timing out.
bool is_malformed(const beast::error_code& ec) {
    // Compares the category, so timeouts and socket errors, which belong to others, do not count.
    // header_limit and body_limit do belong to this one, so callers test for them first.
    return ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
           ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message &&
           ec != bhttp::error::need_more && ec != bhttp::error::need_buffer;
}

// Header text a handler set that would break the framing of the answer.
bool unsafe_header_text(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Headers the server owns: framing and connection handling.
bool server_owned_header(std::string_view name) {
    return iequals(name, "content-length") || iequals(name, "transfer-encoding") ||
           iequals(name, "connection");
}

// "/p?q" or an absolute "http://host/p?q" into path and query; none for other forms.
std::optional<std::pair<std::string, std::string>> split_target(std::string_view target) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (target.size() >= scheme.size() && iequals(target.substr(0, scheme.size()), scheme)) {
            std::size_t slash = target.find('/', scheme.size());
            target = slash == std::string_view::npos ? "/" : target.substr(slash);
        }
    }
    if (target.empty() || target.front() != '/') return std::nullopt;
    std::size_t mark = target.find('?');
    if (mark == std::string_view::npos) return std::pair{std::string(target), std::string()};
    return std::pair{std::string(target.substr(0, mark)), std::string(target.substr(mark + 1))};
}

// The head of an answer: its status, the handler's headers the server does not own, and the
// connection's.
void fill_head(bhttp::response_header<>& out, const Response& answer, bool keep_alive) {
    // write() has made sure that the status lies in 100 to 999, since Beast throws for a code
    // above that. Headers go in with insert(), which keeps repeated names apart, such as several
    // Set-Cookie lines.
    out.version(11);
    out.result(answer.status);
    for (const auto& [name, value] : answer.headers) {
        if (name.empty() || server_owned_header(name) || unsafe_header_text(name) ||
            unsafe_header_text(value)) {
            continue;
        }
        out.insert(name, value);
    }
    out.set(bhttp::field::connection, keep_alive ? "keep-alive" : "close");
}

// Slow readers get time in proportion to the size of the answer.
std::chrono::seconds write_time(std::size_t body_size) {
    // An empty answer gets 30 s and each full 64 KiB adds one more: 1 MiB gives 30 + 16 = 46 s.
    return std::chrono::seconds(30 + body_size / (64 * 1024));
}

// A request line as the log shows it: printable ASCII, cut to a length a log line bears.
std::string loggable_line(std::string_view text) {
    constexpr std::size_t most = 200;
    std::string line;
    for (char c : text.substr(0, std::min(text.size(), most)))
        line += c >= 0x20 && c < 0x7F ? c : '?';
    if (text.size() > most) line += "...";
    return line;
}

// "METHOD target" of a head whose start line was read, else empty.
std::string request_line_of(const bhttp::request_header<>& head) {
    if (head.target().empty()) return {};
    return loggable_line(std::string(head.method_string()) + " " + std::string(head.target()));
}

using CrashHook = std::function<void(std::string_view)>;

// Runs `work` as a handler runs: an exception that escapes it is reported as a crash, and the
// result is none.
template <class Work>
auto guarded(const CrashHook& on_crash, const Request& request, Work&& work)
    -> std::optional<decltype(work())> {
    // An empty result stands for a crash alone, so work whose own result is optional returns a
    // nested one. The hook runs on the thread that ran the work.
    try {
        return work();
    } catch (const std::exception& e) {
        if (on_crash) {
            on_crash("exception in handler of " + request.method + " " + request.path + ": " +
                     e.what());
        }
    } catch (...) {
        if (on_crash)
            on_crash("unknown exception in handler of " + request.method + " " + request.path);
    }
    return std::nullopt;
}

// Bodies this large are handed back to the system once let go, rather than kept by the
// allocator for a reuse that may never come.
constexpr std::size_t kGiveBackBytes = 1u << 20;

// swap() gives up the storage, where clear() would keep the capacity. The size of the block is
// noted first, as the swap leaves nothing to measure, and the hook runs after the memory is freed.
void let_go(std::string& body, const std::function<void()>& give_back) {
    const bool large = body.capacity() >= kGiveBackBytes;
    std::string().swap(body);
    if (large && give_back) give_back();
}

}  // namespace

// Registers a session, or returns false and registers nothing when the cap is reached and no one
// can give way. The one to close comes back in `make_room`, for the caller to act on; it stays in
// the map until it closes, so the count may pass the cap for a moment.
bool ConnectionRegistry::add(const std::shared_ptr<Session>& session, std::size_t cap,
                             std::shared_ptr<Session>& make_room) {
    const auto now = std::chrono::steady_clock::now();
    MutexLock lock(mutex_);
    if (cap != 0 && live_.size() >= cap) {
        Entry* longest_waiting = nullptr;
        Entry* slowest_reader = nullptr;
        double slowest_rate = 0;
        for (auto& [key, entry] : live_) {
            if (entry.leaving) continue;
            if (entry.phase == Phase::waiting &&
                (!longest_waiting || entry.since < longest_waiting->since)) {
                longest_waiting = &entry;
            }
            if (entry.phase != Phase::answering) continue;
            const double seconds =
                std::max(std::chrono::duration<double>(now - entry.since).count(), 1e-3);
            // Bytes since this answer began over its age: 61000 written now, 1000 before it and 30
            // s give 2000 bytes a second.
            const double rate =
                static_cast<double>(entry.session->written_bytes() - entry.written_before) /
                seconds;
            if (!slowest_reader || rate < slowest_rate) {
                slowest_reader = &entry;
                slowest_rate = rate;
            }
        }
        Entry* chosen = longest_waiting ? longest_waiting : slowest_reader;
        if (!chosen) return false;
        chosen->leaving = true;
        make_room = chosen->session;
    }
    live_.emplace(session.get(), Entry{session, Phase::waiting, false, now, 0});
    return true;
}

// Starts the phase's clock and its byte count afresh. Clearing `leaving` makes a session that went
// on to a request before it could be closed a candidate again. A session already removed is
// ignored.
void ConnectionRegistry::set_phase(const Session* session, Phase phase) {
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t written = session->written_bytes();
    MutexLock lock(mutex_);
    auto found = live_.find(session);
    if (found == live_.end()) return;
    found->second.phase = phase;
    found->second.leaving = false;
    found->second.since = now;
    found->second.written_before = written;
}

void ConnectionRegistry::remove(const Session* session) {
    MutexLock lock(mutex_);
    live_.erase(session);
}

// Hands the sessions out so that they can be closed without the mutex held: close() calls
// remove(), which takes it, and then finds nothing to erase.
std::vector<std::shared_ptr<Session>> ConnectionRegistry::take_all() {
    MutexLock lock(mutex_);
    std::vector<std::shared_ptr<Session>> all;
    for (auto& [key, entry] : live_) all.push_back(std::move(entry.session));
    live_.clear();
    return all;
}

// `options` has to be initialised first, because the later members read it. The hooks are held by
// shared_ptr so that a job can keep its copy beyond the life of this context.
ServerContext::ServerContext(ServerOptions opts, std::shared_ptr<const Router> routes)
    : options(std::move(opts)),
      router(std::move(routes)),
      on_crash(
          std::make_shared<const std::function<void(std::string_view)>>(options.on_handler_crash)),
      give_back_memory(std::make_shared<const std::function<void()>>(options.give_back_memory)),
      pool(options.max_handler_threads, std::chrono::seconds(30)) {}

// The socket comes with its connection's strand, and both timers take the same executor, so their
// handlers are serialised with the reads and writes. A peer that is already gone leaves
// remote_address_ untouched.
Session::Session(tcp::socket socket, ServerContext& context)
    : stream_(std::move(socket)),
      body_timer_(stream_.get_executor()),
      answer_timer_(stream_.get_executor()),
      context_(context) {
    beast::error_code ec;
    auto endpoint = stream_.socket().remote_endpoint(ec);
    if (!ec) remote_address_ = endpoint.address().to_string();
}

// Needs a shared_ptr to the session already in place, so it cannot be part of the constructor.
// Registration comes before the first read; dispatch() then moves the work to the strand, where
// reading begins.
void Session::start() {
    std::shared_ptr<Session> room;
    if (!context_.connections.add(shared_from_this(), context_.options.max_connections, room)) {
        // Every connection is busy in a handler: this one waits for none of them to end.
        closed_ = true;
        beast::error_code ec;
        stream_.socket().close(ec);
        return;
    }
    if (room) room->make_room();
    boost::asio::dispatch(stream_.get_executor(),
                          [self = shared_from_this()] { self->read_head(); });
}

// The registry chose on what it knew at that time. By the time this runs on the strand a request
// may have come in, so a busy session is spared.
void Session::make_room() {
    boost::asio::post(stream_.get_executor(), [self = shared_from_this()] {
        if (self->phase_ == Phase::busy || self->closed_) return;
        spdlog::warn(
            "connection from {} closed to make room for a new one: the most connections the "
            "descriptor limit allows are open: {}",
            self->remote_address_, self->request_line_);
        self->close();
    });
}

void Session::set_phase(Phase phase) {
    // Repeating a phase must not restart its clock, or the registry would misjudge how long it has
    // lasted.
    if (phase_ == phase) return;
    phase_ = phase;
    context_.connections.set_phase(this, phase);
}

// What the client's side has acknowledged: 100000 bytes written with 30000 still queued count as
// 70000. The min() keeps the unsigned difference from wrapping, and without a figure from the
// system all that was written counts.
std::uint64_t Session::taken_bytes() {
    const std::uint64_t written = written_bytes();
    auto queued = platform::tcp_bytes_unacknowledged(stream_.socket().native_handle());
    return queued ? written - std::min(*queued, written) : written;
}

// Opens a new window with its own starting count. The raised number marks a wait left from an
// earlier window as outdated, even if its completion was already queued when the timer moved.
void Session::watch_answer() {
    if (context_.options.answer_min_rate == 0) return;
    window_started_ = std::chrono::steady_clock::now();
    window_taken_ = taken_bytes();
    arm_answer_watch(++answer_watch_);
}

void Session::arm_answer_watch(std::uint64_t watch) {
    answer_timer_.expires_after(context_.options.answer_window);
    answer_timer_.async_wait([self = shared_from_this(), watch](beast::error_code ec) {
        if (ec || self->closed_ || self->phase_ != Phase::answering ||
            watch != self->answer_watch_) {
            return;
        }
        const auto& options = self->context_.options;
        const auto span = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - self->window_started_);
        // With the defaults this is 1024 * 30 = 30720 bytes after one window; a reader who misses
        // that needs 61440 after two.
        const std::uint64_t least =
            options.answer_min_rate * std::max<std::int64_t>(span.count(), 1);
        if (self->taken_bytes() - self->window_taken_ >= least) return self->watch_answer();
        // A reader's side opens its window a segment at a time; a slow reader's step may fall
        // just past one window, so the rate is judged over two before the reader is cut.
        if (span < 2 * options.answer_window) return self->arm_answer_watch(watch);
        spdlog::warn("answer to {} cut short: {} took less than {} bytes a second of it over {} s",
                     self->request_line_, self->remote_address_, options.answer_min_rate,
                     span.count());
        self->close();
    });
}

// Either the rate watch or a total time guards an answer, not both: with a rate set, a long answer
// may take as long as it needs while its reader keeps up.
void Session::set_write_deadline(std::size_t body_size) {
    if (context_.options.answer_min_rate != 0) return stream_.expires_never();
    stream_.expires_after(write_time(body_size));
}

// Clears what belonged to the previous request, the parser included, as one parser reads one
// message. buffer_ must be left alone: it may already hold the start of the next request, read
// along with the last.
void Session::read_head() {
    set_phase(Phase::waiting);
    answer_timer_.cancel();
    request_line_ = "a request whose head was not read";
    body_told_.reset();
    body_received_ = 0;
    body_deadline_armed_ = false;
    body_late_ = false;
    body_to_file_ = false;
    file_parser_.reset();
    body_file_.reset();
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(context_.options.head_limit));
    // The route, and with it the body's limit, is known once the head is.
    parser_->body_limit(boost::none);
    stream_.expires_after(first_request_ ? context_.options.head_timeout
                                         : context_.options.keep_alive);
    bhttp::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
}

void Session::on_head(beast::error_code ec) {
    first_request_ = false;
    // Has to come before is_malformed(), which would take it for a 400.
    if (ec == bhttp::error::header_limit) return answer_error(431, "Request header too large");
    if (is_malformed(ec)) return answer_error(400, "Bad request");
    // An idle connection that times out or ends sent no request: only a begun head is told.
    if (ec == beast::error::timeout && (parser_->got_some() || buffer_.size() > 0)) {
        const auto line = request_line_of(parser_->get());
        spdlog::warn(
            "connection from {} closed without an answer: the request head did not "
            "arrive within its time{}{}",
            remote_address_, line.empty() ? "" : ": ", line);
    }
    if (ec) return close();  // end of stream, time-out, reset

    const auto& head = parser_->get();
    request_line_ = request_line_of(head);
    for (const auto& field : head) {
        // Per field, name and value together: with the default limit, 8192 bytes pass and 8193 get
        // a 431.
        if (field.name_string().size() + field.value().size() > context_.options.head_field_limit) {
            return answer_error(431, "Request header too large");
        }
    }
    auto request = request_of(head);
    if (!request) return answer_error(400, "Bad request");
    if (auto told = parser_->content_length()) body_told_ = *told;
    // Nothing more has to come from the network: either there is no body, or buffer_ already holds
    // all of it, as with 200 bytes told and 200 or more behind the head. A chunked body has no
    // told length and counts as still to come.
    const bool arrived = parser_->is_done() || (body_told_ && buffer_.size() >= *body_told_);
    const BodyRule* rule = context_.router->body_rule(*request);
    // No route wants a body that is still to come: the 404 goes out without it.
    if (!rule && !arrived) return write(empty_response(404), false);
    // Without a route the body is wholly in buffer_, so its size is limit enough.
    body_limit_ = rule ? rule->limit : buffer_.size();
    body_to_file_ = rule && rule->to_file;
    if (body_told_ && *body_told_ > body_limit_) return answer_error(413, body_too_large_detail);
    parser_->body_limit(body_limit_);
    // A body that came with its head is read at once: no check can spare the server more.
    if (!rule || !rule->check_head || arrived || take_rest_at_hand()) return take_body();
    check_head(*std::move(request), *rule);
}

// Returns true when the whole body lies in buffer_. It reads synchronously on an I/O thread, so it
// first makes sure that enough bytes wait in the socket: with 5000 told and 1200 buffered, 3800
// must be there.
bool Session::take_rest_at_hand() {
    // Enough for the JSON of most requests, which often follows its head a moment later.
    constexpr std::size_t most = 64 * 1024;
    if (!body_told_) return false;
    if (buffer_.size() >= *body_told_) return true;
    if (*body_told_ - buffer_.size() > most) return false;
    const std::size_t wanted = *body_told_ - buffer_.size();
    beast::error_code ec;
    if (stream_.socket().available(ec) < wanted || ec) return false;
    const std::size_t taken = stream_.socket().read_some(buffer_.prepare(wanted), ec);
    buffer_.commit(taken);
    // Bytes of a short read are already committed to buffer_, so a false here loses none of them.
    return !ec && taken == wanted;
}

// Runs the route's check on the handler pool while the connection counts as busy, which keeps it
// from being closed to make room. The verdict is posted back to the strand, and dropped if the
// session or the server's I/O side has gone.
void Session::check_head(Request head, const BodyRule& rule) {
    stream_.expires_never();  // the check may wait for the database; nothing is read meanwhile
    set_phase(Phase::busy);
    std::weak_ptr<Session> weak = weak_from_this();
    // `router` keeps the rule that `check` belongs to.
    context_.pool.submit([head = std::move(head), check = &rule.check_head,
                          router = context_.router, on_crash = context_.on_crash,
                          gate = context_.gate, weak]() mutable {
        auto verdict = guarded(*on_crash, head, [&] { return (*check)(head); });
        gate->run_if_open([&] {
            auto session = weak.lock();
            if (!session) return;
            boost::asio::post(session->stream_.get_executor(),
                              [session, verdict = std::move(verdict)]() mutable {
                                  // Two optionals are nested: the outer one is empty after a
                                  // crash, the inner one when the check lets the request pass.
                                  if (!verdict) return session->on_head_checked(std::nullopt, true);
                                  session->on_head_checked(std::move(*verdict), false);
                              });
        });
    });
}

void Session::on_head_checked(std::optional<Response> refusal, bool crashed) {
    if (closed_) return;
    if (crashed) return close();
    // The body stays unread, so the connection cannot serve another request.
    if (refusal) return write(std::move(*refusal), false);
    set_phase(Phase::waiting);
    take_body();
}

void Session::take_body() {
    if (body_to_file_ && !parser_->is_done()) {
        if (auto refusal = start_body_file()) return answer_error(refusal->status, refusal->detail);
    }
    const bhttp::request_header<>& head =
        file_parser_ ? file_parser_->get().base() : parser_->get().base();
    const bool expects_continue = iequals(head[bhttp::field::expect], "100-continue");
    if (expects_continue && !body_done()) return send_continue();
    read_body();
}

// Turns the running parser into one that writes to a file, keeping the head already read.
// body_file_ is set only once everything has opened; on an earlier failure the local `file` is
// dropped with the return.
std::optional<BodyError> Session::start_body_file() {
    auto file = BodyFile::create(context_.options.body_file_dir.empty()
                                     ? std::filesystem::temp_directory_path()
                                     : context_.options.body_file_dir);
    if (!file) return BodyError{500, "Request body could not be stored"};
    const std::string coding(parser_->get()[bhttp::field::content_encoding]);
    file_parser_.emplace(std::move(*parser_));
    parser_.reset();
    auto opened = file_parser_->get().body().open((*file)->path(), coding, body_limit_);
    if (!opened) return opened.error();
    file_parser_->body_limit(body_limit_);
    body_file_ = *std::move(file);
    return std::nullopt;
}

bool Session::body_done() const {
    return file_parser_ ? file_parser_->is_done() : parser_->is_done();
}

void Session::send_continue() {
    auto interim =
        std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, 11);
    stream_.expires_after(context_.options.body_idle_timeout);
    bhttp::async_write(stream_, *interim,
                       [self = shared_from_this(), interim](beast::error_code ec, std::size_t) {
                           if (ec) return self->close();
                           self->read_body();
                       });
}

// With the defaults and 409600 bytes told, 409600 / 4096 = 100, so 110 s in all. For a body of
// untold length the count grows with what has arrived. A rate of 0 is taken as 1 to avoid dividing
// by zero.
std::chrono::steady_clock::duration Session::body_allowance() const {
    // The route's limit bounds what a client can claim, told or sent.
    const std::uint64_t bytes = std::min<std::uint64_t>(
        std::max<std::uint64_t>(body_told_.value_or(0), body_received_), body_limit_);
    const std::uint64_t rate = std::max<std::size_t>(1, context_.options.body_min_rate);
    return context_.options.body_grace + std::chrono::seconds(bytes / rate);
}

// The deadline is measured from body_started_, so arming again extends the allowance without
// restarting the clock. Running out does not answer here: it sets body_late_ and cancels the read,
// whose completion in on_body() sends the 408.
void Session::arm_body_deadline() {
    body_deadline_armed_ = true;
    body_allowed_ = body_allowance();
    body_timer_.expires_at(body_started_ + body_allowed_);
    body_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        // A wait that was due as the deadline moved on still completes: the clock decides.
        if (ec || self->closed_ || std::chrono::steady_clock::now() < self->body_timer_.expiry())
            return;
        self->body_late_ = true;
        self->stream_.cancel();
    });
}

void Session::read_body() {
    if (body_done()) return dispatch();
    if (body_late_) return on_body(boost::asio::error::operation_aborted, 0);
    // The total time starts with the first read and is armed once here, while the idle time below
    // is renewed for each piece.
    if (!body_deadline_armed_) {
        body_started_ = std::chrono::steady_clock::now();
        arm_body_deadline();
    }
    stream_.expires_after(context_.options.body_idle_timeout);
    auto next = [self = shared_from_this()](beast::error_code ec, std::size_t received) {
        self->on_body(ec, received);
    };
    if (file_parser_) return bhttp::async_read_some(stream_, buffer_, *file_parser_, next);
    bhttp::async_read_some(stream_, buffer_, *parser_, next);
}

// The order of the checks matters. A passed deadline comes first, since its cancelled read would
// otherwise look like a broken connection; then a refusal by the file body; then the size limit,
// which is_malformed() would take for a 400. What remains closes the connection without an answer.
void Session::on_body(beast::error_code ec, std::size_t received) {
    body_received_ += received;
    if (body_late_ && (!ec || ec == boost::asio::error::operation_aborted)) {
        spdlog::warn(
            "connection from {} answered 408: the request body did not arrive within its {} s: "
            "{}",
            remote_address_,
            std::chrono::duration_cast<std::chrono::seconds>(body_allowed_).count(), request_line_);
        file_parser_.reset();
        body_file_.reset();
        return answer_error(408, "The request body did not arrive in time");
    }
    if (ec && file_parser_ && file_parser_->get().body().refusal()) {
        // Refused as it was decoded, while it still arrived.
        const BodyError refusal = *file_parser_->get().body().refusal();
        file_parser_.reset();
        body_file_.reset();
        return answer_error(refusal.status, refusal.detail);
    }
    if (ec) {
        // A refused or broken body leaves no file behind.
        file_parser_.reset();
        body_file_.reset();
    }
    if (ec == bhttp::error::body_limit) return answer_error(413, body_too_large_detail);
    if (is_malformed(ec)) return answer_error(400, "Bad request");
    if (ec == beast::error::timeout) {
        spdlog::warn(
            "connection from {} closed without an answer: the request body paused "
            "longer than {} s: {}",
            remote_address_, context_.options.body_idle_timeout.count(), request_line_);
    }
    if (ec) return close();
    // A body of untold length earns more time as it arrives.
    if (!body_told_ && !body_done()) arm_body_deadline();
    read_body();
}

// Serves both on_head(), which needs the bare head to find the route, and dispatch(). Header names
// are made lower case for later lookups; order and repeated fields stay as they came. None means a
// target that split_target() does not accept.
std::optional<Request> Session::request_of(const bhttp::request_header<>& head) {
    auto target = split_target(head.target());
    if (!target) return std::nullopt;
    Request request;
    request.method = std::string(head.method_string());
    request.path = std::move(target->first);
    request.query_string = std::move(target->second);
    request.remote_address = remote_address_;
    for (const auto& field : head) {
        std::string name(field.name_string());
        for (char& c : name) c = ascii_lower(c);
        request.headers.emplace_back(std::move(name), std::string(field.value()));
    }
    return request;
}

void Session::dispatch() {
    stream_.expires_never();  // the handler may take long; nothing is read meanwhile
    body_timer_.cancel();
    set_phase(Phase::busy);
    std::optional<Request> read;
    if (file_parser_) {
        auto message = file_parser_->release();
        file_parser_.reset();
        if (auto closed = message.body().close(); !closed) {
            body_file_.reset();
            return answer_error(closed.error().status, closed.error().detail);
        }
        keep_alive_ = message.keep_alive();
        chunked_ok_ = message.version() >= 11;
        read = request_of(message);
        if (!read) return answer_error(400, "Bad request");
    } else {
        auto message = parser_->release();
        keep_alive_ = message.keep_alive();
        chunked_ok_ = message.version() >= 11;
        read = request_of(message);
        if (!read) return answer_error(400, "Bad request");
        auto body =
            decode_body(read->header("content-encoding"), std::move(message.body()), body_limit_);
        // The body was read to its end, so the connection can go on if the client wants it to.
        if (!body) return answer_error(body.error().status, body.error().detail, keep_alive_);
        read->body = std::move(*body);
    }
    Request request = *std::move(read);
    request.body_file = std::move(body_file_);
    // A new source for each request: a stop asked for on an earlier one must not reach this
    // handler.
    departure_ = std::stop_source();
    request.client_left = departure_.get_token();

    std::weak_ptr<Session> weak = weak_from_this();
    // The job owns or shares what it uses and knows the session only weakly, so it can finish
    // after the connection and even the server are gone.
    context_.pool.submit([request = std::move(request), router = context_.router,
                          on_crash = context_.on_crash, give_back = context_.give_back_memory,
                          gate = context_.gate, weak]() mutable {
        auto answer = guarded(*on_crash, request, [&] {
            auto routed = router->route(request);
            negotiate_answer_coding(request, routed);
            return routed;
        });
        // Frees the body on the handler thread before the answer goes out, which may take long
        // with a slow reader.
        let_go(request.body, *give_back);
        gate->run_if_open([&] {
            if (auto session = weak.lock()) session->deliver(std::move(answer));
        });
    });
    // Set after submit() without a race: on_answer(), which clears it, is posted to this strand
    // and cannot run until this method returns.
    handling_ = true;
    watch_departure();
}

void Session::watch_departure() {
    stream_.socket().async_wait(tcp::socket::wait_read,
                                [self = shared_from_this()](beast::error_code ec) {
                                    if (!ec) self->check_departure();
                                });
}

// A look at the next byte without taking it: the end of the stream or a reset means the client
// has gone; a byte that waits is its next request. Nothing yet is a readiness that the body's
// own reads used up: watch on.
void Session::check_departure() {
    if (!handling_ || closed_) return;
    auto& socket = stream_.socket();
    char next = 0;
    beast::error_code peeked, mode;
    socket.non_blocking(true, mode);
    socket.receive(boost::asio::buffer(&next, 1), tcp::socket::message_peek, peeked);
    socket.non_blocking(false, mode);
    if (peeked == boost::asio::error::would_block) return watch_departure();
    if (peeked) departure_.request_stop();
}

void Session::deliver(std::optional<Response> answer) {
    boost::asio::post(stream_.get_executor(),
                      [self = shared_from_this(), answer = std::move(answer)]() mutable {
                          self->on_answer(std::move(answer));
                      });
}

void Session::on_answer(std::optional<Response> answer) {
    handling_ = false;
    beast::error_code ec;
    stream_.socket().cancel(ec);  // the departure watch
    if (closed_) return;
    if (!answer) return close();  // a crashed handler's request gets no answer
    write(std::move(*answer), keep_alive_);
}

// Handlers' answers and error answers both pass through here. The body's deadline is cancelled
// first, since an answer may go out before the body is complete, and the timer would then cancel
// the write.
void Session::write(Response answer, bool keep_alive) {
    body_timer_.cancel();
    set_phase(Phase::answering);
    watch_answer();
    if (answer.status < 100 || answer.status > 999) answer = empty_response(500);
    // A 304 has no body, and a Content-Length there would describe the body it stands for.
    const bool bodiless = answer.status == 304;
    if (answer.gzip_as_sent && !bodiless) return write_compressed(std::move(answer), keep_alive);
    if (answer.body_file) return write_spooled(std::move(answer), keep_alive);
    if (answer.lasting_body && !bodiless) return write_lasting(std::move(answer), keep_alive);
    response_ = std::make_shared<bhttp::response<bhttp::string_body>>();
    auto& out = *response_;
    fill_head(out, answer, keep_alive);
    if (!bodiless) {
        out.body() = std::move(answer.body);
        out.prepare_payload();
    }
    set_write_deadline(out.body().size());
    bhttp::async_write(stream_, out,
                       [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
                           self->on_written(keep_alive, ec);
                       });
}

// The body is sent from where it lies; only the head is built.
void Session::write_lasting(Response answer, bool keep_alive) {
    // The message holds only a span and nothing here keeps the bytes, so what lasting_body points
    // to must stay in place until the write is over.
    auto out = std::make_shared<bhttp::response<bhttp::span_body<const char>>>();
    fill_head(*out, answer, keep_alive);
    out->body() = {answer.lasting_body->data(), answer.lasting_body->size()};
    out->prepare_payload();
    set_write_deadline(answer.lasting_body->size());
    bhttp::async_write(
        stream_, *out,
        [self = shared_from_this(), out, keep_alive](beast::error_code ec, std::size_t) {
            self->on_written(keep_alive, ec);
        });
}

// The head first, then the file a piece at a time: the body is never held whole.
void Session::write_spooled(Response answer, bool keep_alive) {
    auto head = std::make_shared<bhttp::response<bhttp::empty_body>>();
    fill_head(*head, answer, keep_alive);
    head->content_length(answer.body_file->size());
    spooled_ = std::move(answer.body_file);
    spooled_left_ = spooled_->size();
    set_write_deadline(spooled_left_);
    write_head_then(std::move(head), keep_alive, &Session::send_piece);
}

// Sends the head alone, then calls the given member to send the body. The serializer refers to the
// head, so the handler holds both until the write has ended.
void Session::write_head_then(std::shared_ptr<bhttp::response<bhttp::empty_body>> head,
                              bool keep_alive, void (Session::*body)(bool)) {
    auto serializer = std::make_shared<bhttp::response_serializer<bhttp::empty_body>>(*head);
    bhttp::async_write_header(stream_, *serializer,
                              [self = shared_from_this(), head, serializer, keep_alive, body](
                                  beast::error_code ec, std::size_t) {
                                  if (ec) return self->on_written(keep_alive, ec);
                                  ((*self).*body)(keep_alive);
                              });
}

// Calls itself after each write until spooled_left_ is 0. piece_ is reused, which works because
// the next piece is read only once the last is sent.
void Session::send_piece(bool keep_alive) {
    if (spooled_left_ == 0) return on_written(keep_alive, {});
    auto read = spooled_->read_piece(piece_, std::min(spooled_left_, TextSpool::piece_size));
    // A file that ends early cannot make up the length already announced.
    if (!read || piece_.empty()) {
        spdlog::error("answer to {} cut short: {} bytes could not be read back: {}", request_line_,
                      spooled_left_,
                      read ? std::string("the file ended early") : read.error().message);
        return on_written(keep_alive, bhttp::error::partial_message);
    }
    spooled_left_ -= piece_.size();
    boost::asio::async_write(
        stream_, boost::asio::buffer(piece_),
        [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
            if (ec) return self->on_written(keep_alive, ec);
            self->send_piece(keep_alive);
        });
}

// The head, then a chunk per piece, each compressed only once the one before is sent. An
// HTTP/1.0 client knows no chunks: its body ends where the connection does.
void Session::write_compressed(Response answer, bool keep_alive) {
    keep_alive = keep_alive && chunked_ok_;
    auto head = std::make_shared<bhttp::response<bhttp::empty_body>>();
    fill_head(*head, answer, keep_alive);
    if (chunked_ok_) head->chunked(true);
    chunks_ = std::make_unique<CompressedChunks>(answer, chunked_ok_);
    set_write_deadline(chunks_->plain_size());
    write_head_then(std::move(head), keep_alive, &Session::send_chunk);
}

// Works like send_piece(), with an empty chunk as the end. The buffer refers to the chunk's bytes,
// and next() is called again only after they are sent.
void Session::send_chunk(bool keep_alive) {
    auto chunk = chunks_->next();
    if (!chunk) {
        spdlog::error("answer to {} cut short: {}", request_line_, chunk.error().message);
        return on_written(keep_alive, bhttp::error::partial_message);
    }
    if (chunk->empty()) return on_written(keep_alive, {});
    boost::asio::async_write(
        stream_, boost::asio::buffer(*chunk),
        [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
            if (ec) return self->on_written(keep_alive, ec);
            self->send_chunk(keep_alive);
        });
}

// Where the ways of sending meet again. What the answer held is released before anything else, so
// an idle connection keeps none of it. After an error the connection closes at once, since the
// client may have only part of the answer.
void Session::on_written(bool keep_alive, beast::error_code ec) {
    if (ec == beast::error::timeout)
        spdlog::warn("answer to {} cut short: {} did not take it within its time", request_line_,
                     remote_address_);
    response_.reset();
    spooled_.reset();
    chunks_.reset();
    std::string().swap(piece_);
    if (ec) return close();
    if (!keep_alive) return linger_close();
    read_head();
}

// Closing at once with unread request bytes pending would reset the connection and could
// destroy the answer in flight; give the client a moment to read it and hang up.
void Session::linger_close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return close();
    // Set once for the whole drain; drain() does not renew it, so a client that keeps sending is
    // cut after a second.
    stream_.expires_after(std::chrono::seconds(1));
    drain(std::make_shared<std::array<char, 4096>>());
}

// Reads and throws away until an error, which the end of the stream and the timeout both are. The
// handler holds the scratch buffer between reads.
void Session::drain(std::shared_ptr<std::array<char, 4096>> scratch) {
    stream_.async_read_some(boost::asio::buffer(*scratch), [self = shared_from_this(), scratch](
                                                               beast::error_code ec, std::size_t) {
        if (ec) return self->close();
        self->drain(scratch);
    });
}

void Session::answer_error(unsigned status, std::string_view detail, bool keep_alive) {
    Response answer;
    answer.status = status;
    answer.headers.emplace_back("Content-Type", "application/json");
    answer.body = json_dump(nlohmann::ordered_json{{"detail", detail}});
    write(std::move(answer), keep_alive);
}

// The session may live on past close() while handlers still hold it; this frees the body early.
// After start_body_file() there is no memory parser left to free from.
void Session::let_go_of_body() {
    if (parser_) let_go(parser_->get().body(), *context_.give_back_memory);
}

// May be called repeatedly; only the first call acts. `self` keeps the session alive to the end,
// as remove() may drop the last other reference. Operations still pending complete with an error,
// and calling close() again from them has no effect.
void Session::close() {
    if (closed_) return;
    closed_ = true;
    auto self = shared_from_this();
    body_timer_.cancel();
    answer_timer_.cancel();
    let_go_of_body();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
    context_.connections.remove(this);
}

void Session::close_now() {
    close();
}

}  // namespace tbn::http
