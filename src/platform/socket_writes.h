// What the system tells of the bytes written to a connected TCP socket: how many its peer has
// not yet acknowledged. For a writer that must tell what its reader has taken from what the
// kernel has merely queued.
#pragma once

#include <cstdint>
#include <optional>

namespace tbn::platform {

// The bytes written to the socket that its peer has not acknowledged yet, sent or not; none for
// a socket that is no TCP connection or a system that does not tell.
std::optional<std::uint64_t> tcp_bytes_unacknowledged(int socket);

}  // namespace tbn::platform
