// What the system tells of a connected TCP socket that a client library owns and reads: how
// much has arrived on it, and a wait for more. For a caller that bounds what the library reads.
#pragma once

#include <cstdint>
#include <optional>

namespace tbn::platform {

// The bytes that have arrived on the socket so far, read or not (the kernel's own count); none
// for a socket that is no TCP connection or a system that does not tell.
std::optional<std::uint64_t> tcp_bytes_received(int socket);

// Blocks until the socket has something to read or its peer has closed it; false when the wait
// itself fails.
bool wait_readable(int socket);

}  // namespace tbn::platform
