// A Beast rate policy that limits nothing and counts the bytes a stream has written, so that a
// session can tell how fast its reader takes an answer. Counted on the stream's strand; the
// count may be read from any thread.
#pragma once

#include <atomic>
#include <boost/beast/core/rate_policy.hpp>
#include <cstdint>
#include <limits>

namespace tbn::http {

class WrittenBytes {
  public:
    std::uint64_t written() const { return written_.load(std::memory_order_relaxed); }

  private:
    friend class boost::beast::rate_policy_access;
    static constexpr std::size_t all = std::numeric_limits<std::size_t>::max();
    std::size_t available_read_bytes() const { return all; }
    std::size_t available_write_bytes() const { return all; }
    void transfer_read_bytes(std::size_t) const {}
    void transfer_write_bytes(std::size_t bytes) {
        written_.fetch_add(bytes, std::memory_order_relaxed);
    }
    void on_timer() const {}

    std::atomic<std::uint64_t> written_{0};
};

}  // namespace tbn::http
