/*
 * Asks the kernel for the size of the socket's send queue; a refused or negative answer becomes
 * none.
 */
#include "platform/socket_writes.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace tbn::platform {

std::optional<std::uint64_t> tcp_bytes_unacknowledged(int socket) {
    int queued = 0;
    if (socket < 0 || ioctl(socket, SIOCOUTQ, &queued) != 0 || queued < 0) return std::nullopt;
    return static_cast<std::uint64_t>(queued);
}

}  // namespace tbn::platform
